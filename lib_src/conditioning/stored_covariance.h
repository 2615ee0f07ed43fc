// The data-to-data covariance plus the data's measurement variances, K + N,
// stored as its lower triangle, for products cheaper than a convolution of
// the extended grid while n is small beside the grid: a product reads the
// n (n + 1) / 2 stored entries once (some 0.4 GB at 10^4 data cells).
//
// The triangle is kept by columns (column j holds rows j..n-1, contiguous).
// With A = K + N, (A v)_j = sum_{i >= j} A_ij v_i + sum_{i < j} A_ji v_i: the
// first is a dot of column j with v, the second the columns i < j scaled by
// v_i and added. Both come from one pass over each column. The columns are
// cut into blocks of a fixed width; each block adds its columns into a
// partial vector of its own, in column order, and the partial vectors are
// summed row by row in block order. Neither the blocks nor any order depend
// on the thread count, so neither do the bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/buffer.h"
#include "conditioning/covariance_products.h"
#include "conditioning/data_points.h"
#include "conditioning/lag_covariance.h"

namespace zorvel {

class StoredCovariance final : public CovarianceProducts {
  public:
    // The bytes the lower triangle of n data cells takes.
    static std::uint64_t triangle_bytes(std::size_t n) {
        return static_cast<std::uint64_t>(n) * (static_cast<std::uint64_t>(n) + 1) / 2 * sizeof(double);
    }

    // K_ij from the table of C_eff at every lag, `diagonal` added to K's
    // diagonal; null when the memory for it cannot be had.
    static std::unique_ptr<StoredCovariance> build(const DataPoints &data, const LagCovariance &table,
                                                   const std::vector<double> &diagonal, int threads);

    std::size_t size() const override { return n_; }
    void apply(const double *v, double *out) override;

  private:
    StoredCovariance(std::size_t n, int threads) : n_(n), threads_(threads) {}
    // Columns 0..j-1 hold n + (n - 1) + ... + (n - j + 1) entries.
    std::size_t column_offset(std::size_t j) const { return j * n_ - j * (j - 1) / 2; }
    const double *column(std::size_t j) const { return triangle_.get() + column_offset(j); }
    void fill(const DataPoints &data, const LagCovariance &table, const std::vector<double> &diagonal);
    std::size_t blocks() const;
    // Where block b's partial vector (rows from the block's first column on) starts.
    std::size_t partial_offset(std::size_t b) const;

    std::size_t n_;
    int threads_;
    DoubleBuffer triangle_;
    std::vector<double> partial_;
};

}  // namespace zorvel
