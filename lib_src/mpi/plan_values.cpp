#include "mpi/plan_values.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "zorvel/zorvel.h"

namespace zorvel::mpi {

std::vector<std::uint64_t> FieldValues::blocks(int) const {
    const grid_mod &grid = plan_.grid();
    return std::vector<std::uint64_t>(static_cast<std::size_t>(plan_.plane_count()), std::uint64_t(grid.NX) * grid.NY);
}

void FieldValues::next(double *values, std::size_t count) {
    const grid_mod &grid = plan_.grid();
    const std::uint64_t nx = static_cast<std::uint64_t>(grid.NX), ny = static_cast<std::uint64_t>(grid.NY);
    for (std::size_t done = 0; done < count;) {
        const std::uint64_t row = next_ / nx, a = next_ % nx;
        const std::size_t b = static_cast<std::size_t>(row % ny);
        const std::size_t c = static_cast<std::size_t>(plan_.first_plane() + static_cast<std::int64_t>(row / ny));
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(nx - a, count - done));
        std::memcpy(values + done, plan_.field_row(b, c) + a, n * sizeof(double));
        done += n;
        next_ += n;
    }
    zorvel_field_transform(values, values, count, mean_, variance_, kind_, plan_.threads());
}

std::vector<std::uint64_t> NoiseValues::blocks(int group) const {
    const NoiseOrder &order = plan_.noise_order();
    const int z0 = static_cast<int>(plan_.slab().z0), z1 = z0 + static_cast<int>(plan_.slab().nz);
    std::vector<std::uint64_t> sizes;
    for (int z = z0; z < z1; ++z) {
        const std::uint64_t size = group == 0 ? (z < order.nz ? std::uint64_t(order.nx) * order.ny : 0)
                                              : order.padding_before_plane(z + 1) - order.padding_before_plane(z);
        if (size > 0) sizes.push_back(size);
    }
    return sizes;
}

void NoiseValues::start(int group) {
    const NoiseOrder &order = plan_.noise_order();
    const int z0 = static_cast<int>(plan_.slab().z0);
    const std::uint64_t first = group == 0 ? std::uint64_t(z0) * order.nx * order.ny
                                           : order.cells() + order.padding_before_plane(z0);
    if (first < position_) {  // a second pass starts over from the stream as given
        drawn_ = stream_;
        position_ = 0;
    }
    std::visit(
        [&](auto &drawn) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(drawn)>, SpectralStream>)
                drawn.skip(first - position_, plan_.threads());
        },
        drawn_);
    position_ = first;
}

void NoiseValues::next(double *values, std::size_t count) {
    std::visit(
        [&](auto &drawn) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(drawn)>, SpectralStream>)
                drawn.fill(values, count, plan_.threads());
        },
        drawn_);
    position_ += count;
}

}  // namespace zorvel::mpi
