// The covariance between the data cells, as the plan's field has it on its
// periodic extended grid: K_ij = C_eff(x_i - x_j), the lags taken modulo the
// extended grid.
#pragma once

#include "base/buffer.h"
#include "conditioning/data_points.h"
#include "conditioning/lag_covariance.h"
#include "zorvel/zorvel.h"

namespace zorvel {

// matrix: cells() x cells(), column-major, lower triangle filled from the
// table of C_eff at every lag, on up to `threads` threads.
zorvel_status data_covariance(const LagCovariance &table, const DataPoints &data, int threads,
                              DoubleBuffer &matrix);

}  // namespace zorvel
