// Solves with the data-to-data covariance plus the data's measurement
// variances, (K + N) x = b, on one of two roads:
//  - dense: K formed and factored once (Cholesky); each solve is exact to
//    rounding; time n^3 / 3 and memory n^2 for n data cells;
//  - iterative: conjugate gradients with the neighbour preconditioner and
//    the products (K + N) v made by FFT (covariance_operator.h; memory
//    O(N + n m), each iteration one convolution on the extended grid) or,
//    while n is small beside the grid, by K + N's stored lower triangle
//    (stored_covariance.h; n^2 / 2 entries, each iteration one pass over
//    them), as the caller chooses (road_choice.h). The set-up
//    may run training solves whose conjugate directions are kept
//    (deflation_space.h): every later solve starts from their Galerkin
//    projection and searches only outside their span, in fewer iterations.
//    The kept space depends on the set-up alone, so a solve's result does
//    not depend on what was solved before it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "conditioning/cholesky_factor.h"
#include "conditioning/covariance_products.h"
#include "conditioning/deflation_space.h"
#include "conditioning/neighbour_preconditioner.h"
#include "zorvel/zorvel.h"

namespace zorvel {

class KrigingSystem {
  public:
    virtual ~KrigingSystem() = default;
    // x = (K + N)^-1 b (x's value on entry is not used). The iterative road
    // starts from the Galerkin projection onto its kept directions and stops
    // when no residual exceeds `tolerance`; iterations: the count it took.
    virtual zorvel_status solve(const double *b, double *x, double tolerance, int &iterations) = 0;
    virtual bool dense() const = 0;
};

class DenseSystem : public KrigingSystem {
  public:
    explicit DenseSystem(CholeskyFactor factor) : factor_(std::move(factor)) {}
    zorvel_status solve(const double *b, double *x, double, int &iterations) override;
    bool dense() const override { return true; }
    const CholeskyFactor &factor() const { return factor_; }

  private:
    CholeskyFactor factor_;
};

class IterativeSystem : public KrigingSystem {
  public:
    // stop(): asked between iterations, true stops the solve (interrupted).
    IterativeSystem(std::unique_ptr<CovarianceProducts> products, NeighbourPreconditioner preconditioner,
                    int max_iterations, int threads, std::function<bool()> stop)
        : products_(std::move(products)), preconditioner_(std::move(preconditioner)),
          max_iterations_(max_iterations), threads_(threads), stop_(std::move(stop)),
          space_(products_->size(), threads) {}
    zorvel_status solve(const double *b, double *x, double tolerance, int &iterations) override;
    bool dense() const override { return false; }
    const NeighbourPreconditioner &preconditioner() const { return preconditioner_; }
    // A solve whose conjugate directions join the kept space; at the
    // iteration limit it keeps those found and succeeds.
    zorvel_status learn(const double *b, double tolerance, int &iterations);
    std::size_t kept_directions() const { return space_.size(); }

  private:
    zorvel_status run(const double *b, double *x, double tolerance, int &iterations, bool keep);

    std::unique_ptr<CovarianceProducts> products_;
    NeighbourPreconditioner preconditioner_;
    int max_iterations_;
    int threads_;
    std::function<bool()> stop_;
    DeflationSpace space_;
};

}  // namespace zorvel
