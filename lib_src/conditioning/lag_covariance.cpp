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
    SpectralEngine &engine = plan.engine();
    const int threads = plan.settings().threads;
    engine.clear(threads);
    *engine.node(0, 0, 0) = 1.0;
    const zorvel_status status = engine.apply_covariance_everywhere(threads);
    if (status != ZORVEL_OK) return status;
    double *values = table.values_.get();
    parallel_for(planes, threads, [&](std::size_t c) {
        for (std::size_t b = 0; b < static_cast<std::size_t>(n[1]); ++b)
            std::memcpy(values + c * plane + b * row, engine.row(b, c), row * sizeof(double));
    });
    return ZORVEL_OK;
}

}  // namespace zorvel
