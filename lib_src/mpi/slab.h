// This rank's share of the extended grid in FFTW-MPI's slab decomposition: a
// slab of planes along z on the real side, and of rows along y of the half
// spectrum, which the forward transform leaves transposed (y slowest, then z,
// then x) so that neither transform needs its last global transpose.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <cstdint>

#include "fft/real_fft3d.h"
#include "zorvel/zorvel.h"

namespace zorvel::mpi {

struct Slab {
    int n[3];                    // the extended grid
    std::ptrdiff_t z0 = 0, nz = 0;  // real side: planes z0 .. z0 + nz - 1
    std::ptrdiff_t y0 = 0, ny = 0;  // spectrum: rows y0 .. y0 + ny - 1
    std::ptrdiff_t complex_count = 0;  // the work array, in complex values

    // The rank's planes in FFTW's padded real layout (rows of 2 (n0/2 + 1)
    // doubles), plane c of the slab being plane z0 + c of the grid.
    PaddedLayout real_layout() const { return PaddedLayout{n[0], n[1], static_cast<int>(nz)}; }
    std::size_t half() const { return static_cast<std::size_t>(n[0]) / 2 + 1; }
    // Complex value (u, b, c) of the transposed half spectrum, b among this rank's rows.
    std::size_t spectrum_index(std::size_t u, std::size_t b, std::size_t c) const {
        return ((b - static_cast<std::size_t>(y0)) * static_cast<std::size_t>(n[2]) + c) * half() + u;
    }
    std::uint64_t nodes() const { return std::uint64_t(n[0]) * n[1] * n[2]; }
};

// Collective. The slab of this rank; ZORVEL_ERR_SIZE (with its sentence) when
// the grid's node count or this rank's work array is beyond what the
// distributed road indexes (64-bit counts and byte offsets, the rank's slab in
// FFTW-MPI's ptrdiff_t).
zorvel_status measure_slab(const int n[3], MPI_Comm comm, Slab &slab);

}  // namespace zorvel::mpi
