#include "engine/padding.h"

#include <climits>

#include "api/failure.h"
#include "engine/extended_grid.h"
#include "engine/sizing.h"

namespace zorvel {

namespace {

zorvel_status size_compact(const CovarianceModel &model, const grid_mod &grid, int n[3]) {
    n[0] = n[1] = n[2] = 0;
    if (size_extended_grid(model.record(), grid, n) != SizingStatus::ok)
        return fail(ZORVEL_ERR_SIZE, "the extended grid that these correlation lengths need along "
                                     "some axis has more nodes than an int counts");
    return ZORVEL_OK;
}

zorvel_status size_exact(const CovarianceModel &model, const grid_mod &, double, int[3]) {
    if (!model.has_sill())
        return fail(ZORVEL_ERR_INPUT, "exact padding needs a covariance with a sill; the power "
                                      "model has none (use compact padding)");
    return fail(ZORVEL_ERR_INPUT, "exact padding is not available in this build");
}

}  // namespace

zorvel_status size_extended_axes(const CovarianceModel &model, const grid_mod &grid, Padding padding,
                                 double tolerance, int n[3]) {
    return padding == Padding::compact ? size_compact(model, grid, n) : size_exact(model, grid, tolerance, n);
}

zorvel_status size_extended_grid(const CovarianceModel &model, const grid_mod &grid, Padding padding,
                                 double tolerance, int n[3]) {
    const zorvel_status status = size_extended_axes(model, grid, padding, tolerance, n);
    if (status != ZORVEL_OK) return status;
    if (!ExtendedGrid(n).usable())
        return fail(ZORVEL_ERR_SIZE, "the extended grid of " + std::to_string(n[0]) + " x " +
                                         std::to_string(n[1]) + " x " + std::to_string(n[2]) +
                                         " nodes has more nodes than an int counts");
    return ZORVEL_OK;
}

bool grow_extended_grid(const grid_mod &, int[3]) { return false; }

}  // namespace zorvel
