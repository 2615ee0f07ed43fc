#include "conditioning/lag_covariance.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/parallel.h"

namespace zorvel {

zorvel_status LagCovariance::build(Plan &plan, LagCovariance &table) {
    const int *n = plan.extended();
    std::copy(n, n + 3, table.n_);
    const std::size_t row = static_cast<std::size_t>(n[0]), planes = static_cast<std::size_t>(n[2]) / 2 + 1;
    const std::size_t plane = row * static_cast<std::size_t>(n[1]);
    table.values_ = allocate_doubles(plane * planes);
    if (!table.values_)
        return fail(ZORVEL_ERR_MEMORY, "not enough memory for the covariance table of the preconditioner (" +
                                           std::to_string(plane * planes * 8 / 1000000) + " MB)");
    KrigingProducts &engine = plan.products();
    const int threads = plan.settings().threads;
    engine.clear(threads);
    *engine.node(0, 0, 0) = 1.0;
    const zorvel_status status = engine.apply_covariance_everywhere(threads);
    if (status != ZORVEL_OK) return status;
    double *values = table.values_.get();
    // Row y' of plane c holds the lags dy = y' - n1/2, x' the lags dx = x' - n0/2:
    // the node rows turned by half their length.
    const std::size_t first_half = row / 2, second_half = row - first_half;
    parallel_for(planes, threads, [&](std::size_t c) {
        for (std::size_t y = 0; y < static_cast<std::size_t>(n[1]); ++y) {
            const std::size_t b = (y + static_cast<std::size_t>(n[1]) - static_cast<std::size_t>(n[1]) / 2) % n[1];
            const double *node_row = engine.row(b, c);
            double *kept = values + c * plane + y * row;
            std::memcpy(kept, node_row + second_half, first_half * sizeof(double));
            std::memcpy(kept + first_half, node_row, second_half * sizeof(double));
        }
    });
    table.near_.assign(kNearSide * kNearSide * (kNear + 1), 0.0);
    for (int dz = 0; dz <= kNear; ++dz)
        for (int dy = -kNear; dy <= kNear; ++dy)
            for (int dx = -kNear; dx <= kNear; ++dx)
                table.near_[(dx + kNear) + kNearSide * ((dy + kNear) + kNearSide * dz)] =
                    table.far(dx % n[0], dy % n[1], dz % n[2]);  // the box may be wider than the grid
    return ZORVEL_OK;
}

}  // namespace zorvel
