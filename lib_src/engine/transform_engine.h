// The two transforms behind a plan, each holding its work array and its cached
// covariance spectrum: FFTW on the half spectrum, and the reference transform;
// each serves the draws (SpectralEngine) and the kriging products
// (KrigingProducts).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/convolution_steps.h"
#include "engine/covariance.h"
#include "engine/kriging_products.h"
#include "engine/padding.h"
#include "engine/work_grid.h"
#include "fft/grid_rows.h"
#include "geostat.h"
#include "noise/mode_stream.h"
#include "base/parallel.h"
#include "base/settings.h"
#include "zorvel/zorvel.h"

namespace zorvel {

// The draws of an engine: the noise, or the spectral stream's modes, through
// the filter to the field, taken out plane by plane or handed over whole.
class SpectralEngine : public virtual WorkGrid {
  public:
    // Every node but the field's cells to 0 (they are about to be written).
    virtual void clear_outside_field(int threads) { clear(threads); }
    // The noise written plane by plane (place(z0, z1) fills the planes
    // z0 <= z < z1 through node(), on any thread, each plane once), filtered
    // (forward transform, the square root of the covariance spectrum, inverse
    // transform), and take(z0, z1) handed the field's planes of the result
    // (row(b, c) for c in [z0, z1), c < NZ) as they are done, when given.
    // whole_grid: the noise covers every node, else only the field's cells,
    // the rest is zeroed here. No place: the work array holds the noise already.
    using Planes = std::function<void(std::size_t z0, std::size_t z1)>;
    virtual void filter_planes(int threads, bool whole_grid, const Planes &place, const Planes &take) = 0;
    // The spectral stream's draw: every mode k of the extended grid's spectrum
    // set to sqrt(ntot) Z(k) (the complex white noise of `key`) times the
    // filter factor, then the inverse transform alone; take as in filter_planes.
    virtual void filter_spectral(int threads, const SpectralKey &key, const Planes &take) = 0;
    // After a filter whose field was not taken: the field's rows packed to the
    // front of the work array, which is handed over shrunk to the field's
    // NX*NY*NZ doubles (release with std::free). spend: the covariance
    // spectrum and the transforms go too and nothing may be called afterwards;
    // else restore() makes a new work array before the next use. Null when
    // the engine has been spent already.
    virtual double *hand_over(int threads, bool spend) = 0;
    // The filter factor of half-spectrum mode (u, b, c), u <= n0 / 2: the
    // factor the spectral draw puts on sqrt(ntot) Z there.
    virtual double filter_at(std::size_t u, std::size_t b, std::size_t c) const = 0;
    // Makes the work array again after hand_over kept the engine; throws
    // std::bad_alloc when memory runs out. Called on one thread, before
    // anything else of the engine is used.
    virtual void restore() {}
    // Exact padding: the spectrum's negative mass as a fraction of its total
    // absolute mass (spectrum_negative_mass); compact padding: 0.
    virtual double negative_mass() const = 0;
};

// One transform in both its roles, sharing its work array and spectrum.
class TransformEngine : public SpectralEngine, public KrigingProducts {};

// The work arrays an engine allocates, in the order the reference engine
// allocates them.
enum class WorkArray { covariance, imaginary, field, row_real, row_imaginary };

// Told of a work array that cannot be had, right before the engine gives up
// with ZORVEL_ERR_MEMORY (the documented routines print their messages here).
struct AllocationHook {
    void (*missing)(void *data, WorkArray array) = nullptr;
    void *data = nullptr;
    void operator()(WorkArray array) const {
        if (missing != nullptr) missing(data, array);
    }
};

// Both compute the covariance spectrum of `variogram` (prepared; its arrays
// must outlive the engine) on the n[0] x n[1] x n[2] extended grid, or of
// `node` when given (an embedding that replaces the model beyond the domain).
// The FFTW engine plans its transforms with `effort`.
zorvel_status make_fftw_engine(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                               Padding padding, int threads, const AllocationHook &hook,
                               std::unique_ptr<TransformEngine> &engine, NodeCovariance node = nullptr,
                               FftEffort effort = FftEffort::estimate);
zorvel_status make_reference_engine(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                                    Padding padding, const AllocationHook &hook,
                                    std::unique_ptr<TransformEngine> &engine, NodeCovariance node = nullptr);

// The field's rows, in the corner of an array of rows of `row_stride` doubles
// starting at `first` (the row (b, c) at first + (b + rows_y c) row_stride),
// moved front to back into its first NX*NY*NZ doubles, x fastest, on up to
// `threads` threads; then the array is shrunk to them (a failed shrink keeps
// the larger block). Returns the array.
double *pack_field_rows(double *data, std::size_t first, std::size_t row_stride, int rows_y,
                        const grid_mod &grid, int threads);

// The factor by which a noise spectrum value is scaled, for covariance
// spectrum value s on a grid of ntot nodes. Compact padding keeps the
// documented rule (the magnitude of a negative value); exact padding sets
// negative values to zero, since they are no variance at all.
inline double filter_factor(Padding padding, double s, double ntot) {
    if (padding == Padding::compact) return spectral_filter_factor(s, ntot);
    return s > 0.0 ? std::sqrt(s) / ntot : 0.0;
}

// The factor of the periodic convolution with the filtered field's covariance,
// C_eff = F^-1[S_eff] / ntot with S_eff = filter_factor^2 ntot^2: since the
// transforms are unnormalised, a spectrum value is scaled by S_eff / ntot.
inline double covariance_factor(Padding padding, double s, double ntot) {
    const double f = filter_factor(padding, s, ntot);
    return f * f * ntot;
}

// Spectrum values below -kNegativeMassLevel times the largest are variance the
// embedding lacks; values nearer 0 are rounding.
constexpr double kNegativeMassLevel = 1e-10;

// The negative mass of a spectrum stored as `planes` planes: the magnitudes of
// the values below -kNegativeMassLevel x the largest, over the magnitudes of
// all values, each frequency of the full spectrum counted once.
// visit_plane(p, visit) calls visit(value, multiplicity) for every value stored
// in plane p, multiplicity being how many frequencies of the full spectrum
// hold it. Sums are taken plane by plane, then over the planes in order, so
// the result does not depend on the thread count.
template <class VisitPlane>
double spectrum_negative_mass(std::size_t planes, int threads, const VisitPlane &visit_plane) {
    std::vector<double> largest(planes, 0.0), negative(planes, 0.0), total(planes, 0.0);
    parallel_for(planes, threads, [&](std::size_t p) {
        visit_plane(p, [&](double s, double) { largest[p] = std::max(largest[p], s); });
    });
    const double level = -kNegativeMassLevel * *std::max_element(largest.begin(), largest.end());
    parallel_for(planes, threads, [&](std::size_t p) {
        visit_plane(p, [&](double s, double multiplicity) {
            total[p] += multiplicity * std::fabs(s);
            if (s < level) negative[p] -= multiplicity * s;
        });
    });
    double negative_sum = 0.0, total_sum = 0.0;
    for (std::size_t p = 0; p < planes; ++p) negative_sum += negative[p], total_sum += total[p];
    return total_sum > 0.0 ? negative_sum / total_sum : 0.0;
}
}  // namespace zorvel
