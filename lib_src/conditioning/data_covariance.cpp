/*
 * Fills the lower triangle of the data cells' covariance matrix by looking up the lag of each pair
 * in a table, one column per parallel task.
 */
#include "conditioning/data_covariance.h"

#include <string>

#include "base/failure.h"
#include "base/parallel.h"

namespace zorvel {

zorvel_status data_covariance(const LagCovariance &table, const DataPoints &data, int threads,
                              DoubleBuffer &matrix) {
    const std::size_t n = data.cells();
    matrix = allocate_doubles(n * n);
    if (!matrix)
        return fail(ZORVEL_ERR_MEMORY, "not enough memory for the covariance matrix of " + std::to_string(n) +
                                           " data cells (" + std::to_string(n * n * 8 / 1000000) + " MB)");
    parallel_for(n, threads, [&](std::size_t j) {
        const DataCell &cj = data.cell(j);
        double *column = matrix.get() + j * n;
        // Starts at the diagonal, so entries above it are not set here. Tasks write separate
        // columns and need no locking. Lags along x and y can be negative.
        for (std::size_t i = j; i < n; ++i) {
            const DataCell &ci = data.cell(i);
            column[i] = table.at(ci.a - cj.a, ci.b - cj.b, ci.c - cj.c);
        }
    });
    return ZORVEL_OK;
}

}  // namespace zorvel
