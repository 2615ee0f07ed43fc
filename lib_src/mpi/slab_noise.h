// The white noise of one rank's slab: exactly the deviates one process gives
// those nodes. A rank moves a copy of the stream to the start of each of its
// stream ranges (the field's cells of its planes, then, with noise on every
// node, their other nodes) and draws the range; the shuffle table of the
// uniform generator has no closed-form jump, so each rank runs the stream's
// skip over every position before its ranges, all ranks at once.
#pragma once

#include <mpi.h>

#include <cstdint>

#include "engine/noise_order.h"
#include "fft/real_fft3d.h"
#include "noise/counter_stream.h"
#include "noise/gaussian_stream.h"
#include "zorvel/zorvel.h"

namespace zorvel::mpi {

// Writes the deviates of the nodes in planes z0 .. z0 + layout.n2 - 1 into
// `slab` (FFTW's padded layout, plane z0 first), from `stream` as it stands
// (not moved), on `threads` threads. Nodes without noise are not touched. Returns true when this
// rank drew the stream's last position of the field (order.count() - 1);
// `after` is then the stream past all of the field's noise.
bool place_slab_noise(const NoiseOrder &order, std::ptrdiff_t z0, const PaddedLayout &layout,
                      const GaussianStream &stream, int threads, double *slab, GaussianStream &after);

// The same from the counter stream, each deviate computed where it is needed:
// nothing is skipped and nothing passes between ranks.
void place_slab_noise(const NoiseOrder &order, std::ptrdiff_t z0, const PaddedLayout &layout,
                      const CounterStream &stream, int threads, double *slab);

// Collective. Every rank's `stream` becomes the stream of rank `from`.
zorvel_status share_stream(MPI_Comm comm, int from, GaussianStream &stream);

}  // namespace zorvel::mpi
