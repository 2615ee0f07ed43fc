// Simple kriging with the generated field's own covariance, and conditional
// realisations by kriging of the residual.
//
// The plan's field (zero mean) has on its periodic extended grid the
// covariance C_eff = F^-1[S_eff] / ntot, S_eff the covariance spectrum as the
// filter leaves it. In dual form the kriged field is a sum of covariances
// centred at the data cells,
//     k(x) = sum_i w_i C_eff(x - x_i),  K w = d,  K_ij = C_eff(x_i - x_j),
// so for every cell it is one convolution of the weights with C_eff on the
// extended grid, with the plan's cached spectrum. A realisation z is
// conditioned by kriging its residual at the data:
//     z_c = z + k(d - z(x_i)),
// which at each data cell is z(x_j) + (K w)_j = d_j: every datum is honoured,
// to rounding. The factor of K is made once, so each further realisation costs
// one solve with it and one convolution.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "conditioning/cholesky_factor.h"
#include "conditioning/data_points.h"
#include "engine/plan.h"

namespace zorvel {

class Conditioning {
  public:
    // Below this reciprocal condition number the data-to-data covariance is
    // refused as singular: its solve would lose more than 12 of the 16 digits,
    // and the data would no longer be honoured closely.
    static constexpr double kSmallestReciprocalCondition = 1e-12;

    // The data at `count` points (3 coordinates each, see data_points.h); the
    // plan must outlive the conditioning. Uses the plan's work array.
    static zorvel_status create(Plan &plan, const double *points, std::size_t count,
                                std::unique_ptr<Conditioning> &made);

    const DataPoints &data() const { return data_; }
    double reciprocal_condition() const { return factor_.reciprocal_condition(); }

    // The simple kriging (zero mean) of the values on every cell.
    zorvel_status krige(const double *values, double *kriged);
    // field conditioned on the values; field may be the same array as conditioned.
    zorvel_status condition(const double *values, const double *field, double *conditioned);

    // The kriging weights of the values, one per data cell (in field order).
    zorvel_status weights(const double *values, const double *field, std::vector<double> &w) const;

  private:
    explicit Conditioning(Plan &plan) : plan_(plan) {}
    bool stop_requested(double fraction) const;
    // The kriged field of weights w, added to `base` (null: to zero), into out.
    zorvel_status add_kriged(const std::vector<double> &w, const double *base, double *out);

    Plan &plan_;
    DataPoints data_;
    CholeskyFactor factor_;
};

}  // namespace zorvel
