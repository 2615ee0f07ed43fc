// The spectrum of a covariance that is even along every grid axis, from the
// covariance at the first n/2 + 1 lags along each axis of the periodic grid
// (an eighth of its nodes) by cosine transforms, with the work shared out over
// the ranks. Each rank evaluates the covariance on its own block of those
// z-planes and transforms them along x and y; each row then goes to the ranks
// whose spectrum rows fold onto it, which transform it along z. No rank
// evaluates or transforms the covariance on the whole periodic grid.
#pragma once

#include <mpi.h>

#include <cstddef>

#include "geostat.h"
#include "mpi/slab.h"
#include "zorvel/zorvel.h"

namespace zorvel::mpi {

// True when the periodic grid's sizes are each even or 1 and every
// structure's axes lie along the grid axes: the covariance at its lags is
// then even along each axis separately.
bool even_spectrum_applies(const vario_mod &variogram, const int n[3]);

// Doubles of this rank's folded spectrum: (row, c, u) for its spectrum rows,
// c = 0 .. n2/2 and u = 0 .. n0/2.
std::size_t folded_spectrum_doubles(const Slab &slab);

// Doubles of scratch even_slab_spectrum needs on this rank of `ranks`.
std::size_t even_spectrum_scratch_doubles(const Slab &slab, int rank, int ranks);

// Collective. The covariance spectrum at (u, y0 + row, c) into
// spectrum[(row * (n2/2 + 1) + c) * (n0/2 + 1) + u], where it is real.
// `scratch` (scratch_doubles of it) holds the rank's planes on the way when
// it is large enough; else the scratch is allocated. ZORVEL_ERR_MEMORY
// (with its sentence) on every rank when some rank lacks memory or a
// transform could not be planned.
zorvel_status even_slab_spectrum(MPI_Comm comm, const Slab &slab, const vario_mod &variogram,
                                 const grid_mod &grid, int threads, double *scratch, std::size_t scratch_doubles,
                                 double *spectrum);

}  // namespace zorvel::mpi
