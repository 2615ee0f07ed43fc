// The covariance grid of one slab of planes: each node's value is that of the
// one-process grid (engine/covariance.h). A covariance even along every axis
// has the same value at (+-a, +-b, +-c): each plane's quadrant is then
// evaluated once and mirrored, and a plane whose mirror plane the slab holds
// already is copied.
#pragma once

#include <cstddef>

#include "fft/real_fft3d.h"
#include "geostat.h"

namespace zorvel::mpi {

// Planes z0 .. z0 + layout.n2 - 1 of the n[0] x n[1] x n[2] grid into `slab`
// (FFTW's padded layout, the row ends set to zero), plane by plane on up to
// `threads` threads.
void fill_covariance_slab(double *slab, const PaddedLayout &layout, std::ptrdiff_t z0, const int n[3],
                          const vario_mod &variogram, const grid_mod &grid, int threads);

}  // namespace zorvel::mpi
