#include "mpi/plan_values.h"

#include <fftw3-mpi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "base/failure.h"
#include "mpi/agreement.h"
#include "mpi/memory_check.h"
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

std::vector<std::uint64_t> noise_blocks(const DistributedPlan &plan, int group) {
    const NoiseOrder &order = plan.noise_order();
    const int z0 = static_cast<int>(plan.slab().z0), z1 = z0 + static_cast<int>(plan.slab().nz);
    std::vector<std::uint64_t> sizes;
    for (int z = z0; z < z1; ++z) {
        const std::uint64_t size = group == 0 ? (z < order.nz ? std::uint64_t(order.nx) * order.ny : 0)
                                              : order.padding_before_plane(z + 1) - order.padding_before_plane(z);
        if (size > 0) sizes.push_back(size);
    }
    return sizes;
}

std::uint64_t first_noise_position(const DistributedPlan &plan, int group) {
    const NoiseOrder &order = plan.noise_order();
    const int z0 = static_cast<int>(plan.slab().z0);
    return group == 0 ? std::uint64_t(std::min(z0, order.nz)) * order.nx * order.ny
                      : order.cells() + order.padding_before_plane(z0);
}

void NoiseValues::start(int group) {
    const std::uint64_t first = first_noise_position(plan_, group);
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

SpectralNoiseValues::~SpectralNoiseValues() { fftw_free(noise_); }

// Its time is the noise file's, counted in the write stage.
zorvel_status SpectralNoiseValues::compute(const SpectralStream &stream) {
    const double start = MPI_Wtime();
    const std::size_t doubles = plan_.work_doubles();
    zorvel_status status = check_rank_memory(plan_.comm(), doubles * sizeof(double));
    if (status != ZORVEL_OK) return status;
    noise_ = fftw_alloc_real(doubles);
    status = noise_ != nullptr ? ZORVEL_OK
                               : fail(ZORVEL_ERR_MEMORY, "not enough memory for this rank's slab of the white noise (" +
                                                             std::to_string((doubles * sizeof(double)) >> 20) + " MB)");
    if ((status = agree(plan_.comm(), status)) != ZORVEL_OK) return status;
    status = plan_.spectral_noise(stream, noise_);
    plan_.add_seconds(kWriteStage, MPI_Wtime() - start);
    return status;
}

void SpectralNoiseValues::next(double *values, std::size_t count) {
    const NoiseOrder &order = plan_.noise_order();
    const PaddedLayout layout = plan_.slab().real_layout();
    const std::size_t z0 = static_cast<std::size_t>(plan_.slab().z0);
    for (std::size_t done = 0; done < count;) {
        const NoiseOrder::Node at = order.locate(position_);
        const std::size_t run = std::min(at.run, count - done);
        std::memcpy(values + done, noise_ + layout.row(at.b, at.c - z0) + at.a, run * sizeof(double));
        done += run;
        position_ += run;
    }
}

}  // namespace zorvel::mpi
