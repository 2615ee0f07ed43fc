// The products (K + N) v with the data-to-data covariance plus the data's
// measurement variances that an iterative solve needs, however they are made:
// by convolution on the extended grid (covariance_operator.h) or by a stored
// matrix (stored_covariance.h).
#pragma once

#include <cstddef>

#include "conditioning/covariance_operator.h"

namespace zorvel {

class CovarianceProducts {
  public:
    virtual ~CovarianceProducts() = default;
    // The number of data cells.
    virtual std::size_t size() const = 0;
    // out = (K + N) v.
    virtual void apply(const double *v, double *out) = 0;
};

// Each product one convolution of the extended grid; uses the plan's work array.
class ConvolutionProducts final : public CovarianceProducts {
  public:
    explicit ConvolutionProducts(CovarianceOperator &op) : op_(op) {}
    std::size_t size() const override { return op_.size(); }
    void apply(const double *v, double *out) override { op_.apply(v, out); }

  private:
    CovarianceOperator &op_;
};

}  // namespace zorvel
