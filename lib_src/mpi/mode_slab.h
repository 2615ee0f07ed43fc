// This rank's rows of the transposed half spectrum (FFTW-MPI's layout of the
// inverse transform's input: rows b = y0 .. y0 + ny - 1, each holding every
// plane c, each plane the n0/2 + 1 modes along x) set to a realisation of the
// spectral stream. Each mode is keyed by its wave vector, so any rank computes
// its own modes and nothing passes between ranks before the transform.
#pragma once

#include <cstddef>

#include "base/parallel.h"
#include "mpi/slab.h"
#include "noise/mode_stream.h"

namespace zorvel::mpi {

// Mode (u, y0 + row, c) becomes Z times factor(u, row, c), on `threads`
// threads; the bits do not depend on them.
template <class Factor>
void fill_mode_slab(const Slab &slab, const SpectralKey &key, int threads, double *spectrum, const Factor &factor) {
    const std::size_t half = slab.half(), n2 = static_cast<std::size_t>(slab.n[2]);
    parallel_for(static_cast<std::size_t>(slab.ny), threads, [&](std::size_t row) {
        const std::size_t b = static_cast<std::size_t>(slab.y0) + row;
        for (std::size_t c = 0; c < n2; ++c) {
            scaled_modes(key, slab.n, static_cast<int>(b), static_cast<int>(c), 0, static_cast<int>(half),
                         spectrum + 2 * slab.spectrum_index(0, b, c),
                         [&](int u) { return factor(static_cast<std::size_t>(u), row, c); });
        }
    });
}

}  // namespace zorvel::mpi
