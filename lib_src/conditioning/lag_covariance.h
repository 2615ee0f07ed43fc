// The plan's covariance C_eff at every lag between two cells of the field, in
// a table: the entries of the data-to-data covariance, for the preconditioner.
//
// C_eff is periodic on the extended grid and even (C(h) = C(-h)), so one
// convolution of a unit value at node (0, 0, 0) with the covariance, computed
// on every node of the extended grid, holds it at every lag: the lag h at node
// (h mod n). Only the planes 0 <= z <= n2/2 are kept; a lag whose z falls in
// the other half is read at its opposite.
#pragma once

#include <cstddef>
#include <vector>

#include "base/buffer.h"
#include "engine/plan.h"
#include "zorvel/zorvel.h"

namespace zorvel {

class LagCovariance {
  public:
    // Overwrites the plan's work array (one convolution); ZORVEL_ERR_MEMORY
    // when the table (n0 n1 (n2/2 + 1) doubles) cannot be had.
    static zorvel_status build(Plan &plan, LagCovariance &table);

    // C_eff(dx, dy, dz) for a lag shorter than the extended grid along each axis.
    double at(int dx, int dy, int dz) const {
        if (dz < 0) dx = -dx, dy = -dy, dz = -dz;
        if (dz <= kNear && dx >= -kNear && dx <= kNear && dy >= -kNear && dy <= kNear)
            return near_[static_cast<std::size_t>(dx + kNear) +
                         kNearSide * (static_cast<std::size_t>(dy + kNear) + kNearSide * dz)];
        return far(dx, dy, dz);
    }
    void release() { values_.reset(); }

  private:
    // From the table of the whole grid: |dx| < n0, |dy| < n1, 0 <= dz < n2.
    double far(int dx, int dy, int dz) const {
        if (2 * dz > n_[2]) dx = -dx, dy = -dy, dz = n_[2] - dz;
        return values_[static_cast<std::size_t>(centred(dx, n_[0])) +
                       static_cast<std::size_t>(n_[0]) * (static_cast<std::size_t>(centred(dy, n_[1])) +
                                                          static_cast<std::size_t>(n_[1]) * dz)];
    }
    // Along x and y the lag d is kept at d + n/2 (mod n): the short lags,
    // which a neighbourhood reads most, lie together in the middle of each
    // plane rather than at its four corners.
    static int centred(int d, int n) {
        const int i = d + n / 2;
        return i < 0 ? i + n : i >= n ? i - n : i;
    }

    // The lags |dx|, |dy| <= kNear, 0 <= dz <= kNear once more, together in
    // a box small enough for a core's own cache: the lags between one
    // datum's nearest neighbours, which the preconditioner reads most.
    static constexpr int kNear = 24;
    static constexpr std::size_t kNearSide = 2 * kNear + 1;

    int n_[3] = {1, 1, 1};
    DoubleBuffer values_;
    std::vector<double> near_;
};

}  // namespace zorvel
