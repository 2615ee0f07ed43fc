// The two transforms behind a plan, each holding its work array and its cached
// covariance spectrum: FFTW on the half spectrum, and the reference transform.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>

#include "engine/convolution_steps.h"
#include "engine/padding.h"
#include "geostat.h"
#include "zorvel/zorvel.h"

namespace zorvel {

class SpectralEngine {
  public:
    virtual ~SpectralEngine() = default;
    // Every node of the work array to 0.
    virtual void clear(int threads) = 0;
    // The node (a, b, c) of the work array; nodes along x are contiguous.
    virtual double *node(std::size_t a, std::size_t b, std::size_t c) = 0;
    // The noise in the work array becomes the field: forward transform, filter
    // by the square root of the covariance spectrum, inverse transform.
    virtual void filter(int threads) = 0;
    // Row (b, c) of the result, NX values along x.
    virtual const double *row(std::size_t b, std::size_t c) const = 0;
    // The spectrum's negative mass as a fraction of its total absolute mass.
    virtual double negative_mass() const = 0;
};

// Both compute the covariance spectrum of `variogram` (prepared; its arrays
// must outlive the engine) on the n[0] x n[1] x n[2] extended grid.
zorvel_status make_fftw_engine(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                               Padding padding, int threads, std::unique_ptr<SpectralEngine> &engine);
zorvel_status make_reference_engine(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                                    Padding padding, std::unique_ptr<SpectralEngine> &engine);

// The factor by which a noise spectrum value is scaled, for covariance
// spectrum value s on a grid of ntot nodes. Compact padding keeps the
// documented rule (the magnitude of a negative value); exact padding sets
// negative values to zero, since they are no variance at all.
inline double filter_factor(Padding padding, double s, double ntot) {
    if (padding == Padding::compact) return spectral_filter_factor(s, ntot);
    return s > 0.0 ? std::sqrt(s) / ntot : 0.0;
}
}  // namespace zorvel
