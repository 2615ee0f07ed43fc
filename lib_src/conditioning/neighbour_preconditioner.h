// A preconditioner for the kriging system from each datum's nearest
// neighbours: a factorised sparse approximate inverse of K,
//     K^-1 ~ G^T D^-1 G,
// G unit lower triangular in a fixed order of the data. Row i of G holds the
// simple-kriging weights of datum i from its (up to m) nearest data earlier in
// the order, negated, and D_i is the variance left by that kriging. It is the
// exact inverse when each datum depends on the earlier ones only through those
// neighbours; covariances with a screening effect (the exponential above all)
// come close to that, so the preconditioned system is well conditioned even
// with clustered data and ranges far beyond the data spacing. The order runs
// from coarse to fine (an approximate max-min order, see the source): early
// data stand for the coarse scales and later ones for the fine, which is what
// keeps long ranges cheap.
//
// Set-up costs n m^3 / 3 flops and the neighbour search; each application 4 n m.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conditioning/data_points.h"
#include "conditioning/lag_covariance.h"
#include "geostat.h"
#include "zorvel/zorvel.h"

namespace zorvel {

class NeighbourPreconditioner {
  public:
    // Below this fraction of C_eff(0), the variance a datum keeps given its
    // neighbours shows data too close together for the covariance: the system
    // is then singular to working precision and refused.
    static constexpr double kSmallestConditionalVariance = 1e-12;

    // neighbours 0: the diagonal alone (Jacobi). On failure (a singular
    // system), names the datum.
    zorvel_status build(const grid_mod &grid, const DataPoints &data, const LagCovariance &covariance,
                        const std::vector<double> &diagonal, int neighbours, int threads);
    // z = G^T D^-1 G r.
    void apply(const double *r, double *z) const;
    // Neighbours actually used, summed over the data (the size of G).
    std::size_t entries() const { return row_of_entry_.size(); }

  private:
    std::size_t n_ = 0, width_ = 0;
    int threads_ = 1;
    // Row i of G below the diagonal: count_[i] kriging weights at
    // i * width_ (G_ij = -weight), and the same entries by column.
    std::vector<std::uint32_t> count_, column_;
    // The weights in single precision: G rounded so is as good a
    // preconditioner (G^T D^-1 G stays positive definite for any unit lower
    // triangular G) in two thirds of the memory.
    std::vector<float> weight_;
    std::vector<std::size_t> column_start_;
    std::vector<std::uint32_t> row_of_entry_;
    std::vector<float> column_weight_;
    std::vector<double> inverse_d_;
    mutable std::vector<double> scaled_;
};

}  // namespace zorvel
