// The convolution generator on the half spectrum (FFTW backend): the same field
// as the reference path to rounding, with two real transforms of the extended
// grid (and a small cosine transform for axis-aligned covariances) instead of
// three full complex ones, and at most two extended-grid arrays alive.
#pragma once

#include <cstddef>
#include <functional>

#include "fft/real_fft3d.h"
#include "geostat.h"

namespace zorvel {

enum class FastStatus { done, no_memory, unavailable };

// Writes the noise into a padded extended-grid array: field cells in the
// corner, zeros everywhere else. Called once, after everything that could make
// the fast path unavailable has been ruled out.
using NoisePlacer = std::function<void(double *padded, const PaddedLayout &layout)>;

// Convolves the placed noise with the square root of the covariance spectrum
// and writes the NX*NY*NZ field values into `field`. The axes must be prepared
// and n sized to hold the grid. `unavailable` means the fast path cannot run
// here (not built in, or the transform could not be planned): the placer was
// not called, nothing was written, and the caller uses the reference path.
FastStatus fast_convolve(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                         const NoisePlacer &place_noise, double *field, int threads);

// The same, returning the field in the transform's own array, compacted and
// shrunk to NX*NY*NZ doubles (*field receives it; release with free), so that
// no second field-sized array is needed.
FastStatus fast_convolve_in_place(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                                  const NoisePlacer &place_noise, double **field, int threads);

// Zeros every node of a padded grid but the field's cells in its corner (row
// ends included), plane by plane on up to `threads` threads.
void clear_outside_field(double *padded, const PaddedLayout &layout, const grid_mod &grid, int threads);

// The usual placer: noise given on the field's grid, x fastest.
NoisePlacer place_field_noise(const grid_mod &grid, const double *noise, int threads = 1);

// Packs the field's rows, in the corner of a padded grid, front to back into
// its first NX*NY*NZ doubles, x fastest, on up to `threads` threads.
void pack_field_rows(double *data, const PaddedLayout &layout, const grid_mod &grid, int threads);

}  // namespace zorvel
