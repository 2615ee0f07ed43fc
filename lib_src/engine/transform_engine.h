// The two transforms behind a plan, each holding its work array and its cached
// covariance spectrum: FFTW on the half spectrum, and the reference transform.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/convolution_steps.h"
#include "engine/covariance.h"
#include "engine/padding.h"
#include "fft/grid_rows.h"
#include "geostat.h"
#include "noise/spectral_stream.h"
#include "base/parallel.h"
#include "base/settings.h"
#include "zorvel/zorvel.h"

namespace zorvel {

class SpectralEngine {
  public:
    virtual ~SpectralEngine() = default;
    // Every node of the work array to 0.
    virtual void clear(int threads) = 0;
    // Every node but the field's cells to 0 (they are about to be written).
    virtual void clear_outside_field(int threads) { clear(threads); }
    // The node (a, b, c) of the work array; nodes along x are contiguous.
    virtual double *node(std::size_t a, std::size_t b, std::size_t c) = 0;
    // The noise in the work array becomes the field: forward transform, filter
    // by the square root of the covariance spectrum, inverse transform.
    virtual void filter(int threads) = 0;
    // filter() for the last time, with the least memory: the covariance
    // spectrum is released once the filter has run, and the field's rows
    // are packed to the front of the work array, which is handed over shrunk
    // to the field's NX*NY*NZ doubles (release with std::free). Null when the
    // engine has been spent already; nothing else may be called afterwards.
    virtual double *filter_and_hand_over(int threads) = 0;
    // The values in the work array become their periodic convolution with the
    // covariance the filter gives the field on the extended grid:
    // forward transform, multiply by covariance_factor, inverse transform.
    virtual void apply_covariance(int threads) = 0;
    // apply_covariance() with every node of the extended grid computed, not
    // only the field's rows: row(b, c) then holds for every b < n1, c < n2.
    // ZORVEL_ERR_MEMORY when its transforms cannot be planned.
    virtual zorvel_status apply_covariance_everywhere(int threads) {
        apply_covariance(threads);
        return ZORVEL_OK;
    }
    // apply_covariance() of an input that lies in `rows` alone: place(z0, z1)
    // writes it into the rows of the planes z0 <= z < z1 (on any thread),
    // every other node being 0; the engine clears what it needs itself.
    // every_row: the field's rows of the result are computed, as by
    // apply_covariance(); else only `rows` (the rest is undefined).
    virtual void apply_covariance_on_rows(int threads, const GridRows &rows,
                                          const std::function<void(std::size_t, std::size_t)> &place,
                                          bool every_row) {
        (void)every_row;
        clear(threads);
        for (std::size_t k = 0; k < rows.planes(); ++k) place(rows.plane(k), rows.plane(k) + 1);
        apply_covariance(threads);
    }
    // The noise written plane by plane (place(z0, z1) fills the planes
    // z0 <= z < z1 through node(), on any thread, each plane once), filter(),
    // and take(z0, z1) handed the field's planes of the result as they are
    // done (row(b, c) for c in [z0, z1), c < NZ). whole_grid: the noise covers
    // every node, else only the field's cells, the rest is zeroed here.
    // Only where filters_planes() (else the caller places the noise and filters).
    using Planes = std::function<void(std::size_t z0, std::size_t z1)>;
    virtual bool filters_planes() const { return false; }
    virtual void filter_planes(int /*threads*/, bool /*whole_grid*/, const Planes & /*place*/,
                               const Planes & /*take*/) {}
    // The spectral stream's draw: every mode k of the extended grid's spectrum
    // set to sqrt(ntot) Z(k) (the complex white noise of `key`) times the
    // filter factor, then the inverse transform alone; take(z0, z1) is handed
    // the field's planes of the result as filter_planes hands them (where the
    // engine cannot, once, with every plane).
    virtual void filter_spectral(int threads, const SpectralKey &key, const Planes &take) = 0;
    // filter_spectral() for the last time, handing the field over as
    // filter_and_hand_over() does.
    virtual double *filter_spectral_and_hand_over(int threads, const SpectralKey &key) = 0;
    // filter_spectral(), the field then handed over in an array of its own
    // (release with std::free): where the engine can, its work array itself,
    // packed and shrunk, a new one made by restore() before the next use.
    // Null when memory runs out.
    virtual double *filter_spectral_into_new(int threads, const SpectralKey &key) = 0;
    // The filter factor of half-spectrum mode (u, b, c), u <= n0 / 2: the
    // factor the spectral draw puts on sqrt(ntot) Z there.
    virtual double filter_at(std::size_t u, std::size_t b, std::size_t c) const = 0;
    // Makes the work array again after filter_spectral_into_new handed it
    // over; throws std::bad_alloc when memory runs out. Called on one thread,
    // before anything else of the engine is used.
    virtual void restore() {}
    // Row (b, c) of the result, NX values along x.
    virtual const double *row(std::size_t b, std::size_t c) const = 0;
    // Exact padding: the spectrum's negative mass as a fraction of its total
    // absolute mass (spectrum_negative_mass); compact padding: 0.
    virtual double negative_mass() const = 0;
};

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
                               std::unique_ptr<SpectralEngine> &engine, NodeCovariance node = nullptr,
                               FftEffort effort = FftEffort::estimate);
zorvel_status make_reference_engine(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                                    Padding padding, const AllocationHook &hook,
                                    std::unique_ptr<SpectralEngine> &engine, NodeCovariance node = nullptr);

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
