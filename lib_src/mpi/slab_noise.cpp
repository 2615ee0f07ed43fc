#include "mpi/slab_noise.h"

#include <type_traits>

#include "mpi/agreement.h"

namespace zorvel::mpi {

bool place_slab_noise(const NoiseOrder &order, std::ptrdiff_t z0, const PaddedLayout &layout,
                      const GaussianStream &stream, int threads, double *slab, GaussianStream &after) {
    const auto node = [&](std::size_t a, std::size_t b, std::size_t c) {
        return slab + layout.row(b, c - static_cast<std::size_t>(z0)) + a;
    };
    GaussianStream drawn = stream;
    std::uint64_t position = 0;
    for (const NoiseOrder::Range &range : order.ranges_of_planes(static_cast<int>(z0), static_cast<int>(z0) + layout.n2)) {
        drawn.skip(range.first - position, threads);
        drawn.fill_to(range.count(), threads, [&](std::uint64_t first, const double *values, std::size_t count) {
            order.scatter(range.first + first, values, count, node);
        });
        position = range.end;
    }
    const bool drew_last = position == order.count();
    if (drew_last) after = drawn;
    return drew_last;
}

void place_slab_noise(const NoiseOrder &order, std::ptrdiff_t z0, const PaddedLayout &layout,
                      const CounterStream &stream, int threads, double *slab) {
    const auto node = [&](std::size_t a, std::size_t b, std::size_t c) {
        return slab + layout.row(b, c - static_cast<std::size_t>(z0)) + a;
    };
    for (const NoiseOrder::Range &range : order.ranges_of_planes(static_cast<int>(z0), static_cast<int>(z0) + layout.n2)) {
        CounterStream drawn = stream;
        drawn.skip(range.first);
        drawn.fill_to(range.count(), threads, [&](std::uint64_t first, const double *values, std::size_t count) {
            order.scatter(range.first + first, values, count, node);
        });
    }
}

zorvel_status share_stream(MPI_Comm comm, int from, GaussianStream &stream) {
    // The stream is a plain value (the generators' state and the spare deviate).
    static_assert(std::is_trivially_copyable_v<GaussianStream>);
    return broadcast_idly(comm, &stream, static_cast<int>(sizeof stream), MPI_BYTE, from);
}

}  // namespace zorvel::mpi
