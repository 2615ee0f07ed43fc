// The one home of input validation: structures, grids, seeds and statistics.
// Every front end (the zorvel_ interface, the Python module, the driver, the
// documented generators and pipelines) refuses bad input through these rules.
// Each check returns ZORVEL_OK, or records a sentence naming the item
// (zorvel_last_error) and returns the failure status.
#pragma once

#include <cmath>
#include <cstddef>

#include "geostat.h"
#include "zorvel/zorvel.h"

namespace zorvel {

// Axes count as orthogonal when the cosine of their angle is at most this in
// magnitude, at any scale of either axis.
constexpr double kAxisCosineTolerance = 1e-6;

// The seed range of the uniform generator (m1 - 1).
constexpr long kLargestSeedMagnitude = 2147483562;

// How a correlation length of exactly 0 is taken: the zorvel_ interface refuses
// it (except for the nugget, which reads no length); the documented records
// define it as a length of 1.
enum class ZeroLength { refused, means_one };

// The items of structure number `index` (from 0; messages count from 1) other
// than its axes.
zorvel_status check_structure_items(int index, double weight, int model, double exponent,
                                    const double length[3], ZeroLength zero_length);

// The length of an axis: the documented arithmetic, sqrt of the sum of the
// squares, with its bits, wherever that sum is a finite normal number; else
// computed over the largest component, so that axes of 1e200 or 1e-200 (whose
// squares overflow or underflow) have their true length. HUGE_VAL for an axis
// with a component that is not finite.
double axis_length(const double v[3]);

// Both axes non-zero and finite, and orthogonal within kAxisCosineTolerance.
zorvel_status check_structure_axes(int index, const double axis1[3], const double axis2[3]);

// The documented records' rule for a structure's first two axes, as axes()
// applies it: the first axis of usable (non-zero, finite) length, normalised;
// its scalar product with the second axis, at the caller's scale, at most
// kAxisCosineTolerance in magnitude; then the second axis of usable length.
enum class RecordAxes { accepted, first_unusable, not_orthogonal, second_unusable };
// *product receives that scalar product when the first axis is usable.
RecordAxes judge_record_axes(const double axis1[3], const double axis2[3], double *product = nullptr);
// The same as a check whose sentence names structure index + 1.
zorvel_status check_record_axes(int index, const double axis1[3], const double axis2[3]);

// A whole structure of the zorvel_ interface.
zorvel_status check_structure(int index, const zorvel_structure &structure);

zorvel_status check_structure_count(int count);

// The grid's rules, for the front ends that word their refusals themselves.
inline bool usable_cell_count(int count) { return count >= 1; }
inline bool usable_cell_size(double size) { return size > 0.0 && std::isfinite(size); }

// Counts >= 1 whose product fits an int; spacings finite and > 0.
zorvel_status check_grid(const int cells[3], const double spacing[3]);

// Counts >= 1 and spacings finite and > 0, with a product of any size: for the
// distributed road, which counts cells and nodes in 64 bits.
zorvel_status check_grid_axes(const int cells[3], const double spacing[3]);

zorvel_status check_seed(long seed);

// Every one of the NX*NY*NZ values finite; the failure names `field` and the
// first cell (i, j, k) that is not. threads >= 1.
zorvel_status check_field_values(const char *field, const double *values, const int cells[3], int threads);

// The mean head J . x over the grid's extent is a double along every axis: a
// gradient of 1e308 is finite, its head over 16 cells is not. gradient finite.
zorvel_status check_gradient_reach(const double gradient[3], const int cells[3], const double spacing[3]);

// Three finite components; `nonzero`: not all zero. The failure names `vector`.
zorvel_status check_vector(const char *vector, const double values[3], bool nonzero);

// The largest sum of weights (sill) accepted: the covariance summed over any
// grid the library indexes (fewer than 2^64 nodes) stays finite.
constexpr double kLargestSill = 1.7976931348623157e308 / 18446744073709551616.0;

// The standard deviates a lognormal field is guaranteed to take finitely: the
// generated normal field stays within this many standard deviations of its
// mean (the polar method's deviates from uniforms of 2^-53 and more reach
// about 8.6).
constexpr double kLognormalReach = 10.0;

// kind 0, 1 or 2; mean finite; variance finite and >= 0; for the lognormal
// kinds, exp (or 10^) of mean + kLognormalReach standard deviations finite.
zorvel_status check_statistics(double mean, double variance, int kind);

// The sum of the structures' weights at most kLargestSill.
zorvel_status check_weight_sum(double sum);

// Every one of `count` values finite; the failure names `what` and the first
// position that is not.
zorvel_status check_values(const char *what, const double *values, std::size_t count, int threads);
zorvel_status check_field_type(int kind);
zorvel_status check_variance(double variance);

// The documented structure record: the items of every structure other than its
// axes, a correlation length of 0 meaning 1 (ZeroLength::means_one). The axes
// keep the documented preparation in place and its "Non orthogonal axes".
zorvel_status check_record_structures(const vario_mod &variogram);

// True for the models whose covariance falls to zero with distance (all but
// the power model).
bool model_has_sill(int model);

// "exponential", "gaussian", ... for 1..9; "unknown" otherwise.
const char *model_name(int model);

}  // namespace zorvel
