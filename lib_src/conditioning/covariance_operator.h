// Products with the data-to-data covariance without forming it. The data lie
// on cells of the plan's periodic extended grid, so K v is the convolution of
// v, placed on its cells, with the covariance the plan gives its fields,
// C_eff, read back at the same cells: one scatter, the plan's cached spectrum
// (two transforms) and one gather, O(N log N) for N nodes and exact for that
// covariance. The same convolution gives the kriged field on every cell.
#pragma once

#include <cstddef>
#include <vector>

#include "conditioning/data_points.h"
#include "engine/plan.h"

namespace zorvel {

// Sums whose value does not depend on the thread count: fixed pieces summed
// in parallel, then the pieces in order.
double ordered_dot(const double *a, const double *b, std::size_t n, int threads);
double ordered_sum(const double *a, std::size_t n, int threads);
double largest_magnitude(const double *a, std::size_t n);

class CovarianceOperator {
  public:
    // `diagonal`: added to K's diagonal (the data's measurement variances).
    CovarianceOperator(Plan &plan, const DataPoints &data, std::vector<double> diagonal);

    std::size_t size() const { return data_.cells(); }
    // out = (K + diag) v, over the data cells; uses the plan's work array.
    void apply(const double *v, double *out);
    // The work array becomes sum_i v_i C_eff(x - x_i) on every cell of the
    // field (the transforms skip the rows and planes that hold no data on the
    // way forward).
    void spread(const double *v);
    // After spread: its values at the data cells.
    void gather(double *out) const;
    // After spread: out = base + shift + the spread field on every cell of the
    // field (base null: 0); out may be base.
    void write_field(double shift, const double *base, double *out) const;
    const std::vector<double> &diagonal() const { return diagonal_; }

  private:
    // spread(), with the result computed only on the data's rows unless every_row.
    void spread(const double *v, bool every_row);

    Plan &plan_;
    const DataPoints &data_;
    std::vector<double> diagonal_;
    std::vector<std::size_t> plane_first_;  // DataPoints::plane_starts of the field's planes
    GridRows rows_;                         // the rows along x that hold data
};

}  // namespace zorvel
