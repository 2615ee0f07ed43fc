#include "conditioning/stored_covariance.h"

#include <algorithm>
#include <new>

#include "base/parallel.h"

namespace zorvel {

namespace {

// Columns per block: the partial vectors then take 1/128 of the triangle's
// memory, and a block's partial vector (n doubles at most) stays in the
// cache while its columns stream past.
constexpr std::size_t kBlockColumns = 128;
// Rows per piece when the partial vectors are summed.
constexpr std::size_t kSumRows = 2048;
// Columns per piece of the fill.
constexpr std::size_t kFillColumns = 64;

// One column below its diagonal entry: dot = head + column . v, and
// partial += vj column. Four running sums, each always over the same rows:
// a fixed order.
void column_pass(const double *__restrict column, const double *__restrict v, double vj,
                 double *__restrict partial, std::size_t rows, double head, double &dot) {
    double s0 = head, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t i = 0;
    for (; i + 4 <= rows; i += 4) {
        s0 += column[i] * v[i];
        s1 += column[i + 1] * v[i + 1];
        s2 += column[i + 2] * v[i + 2];
        s3 += column[i + 3] * v[i + 3];
        partial[i] += vj * column[i];
        partial[i + 1] += vj * column[i + 1];
        partial[i + 2] += vj * column[i + 2];
        partial[i + 3] += vj * column[i + 3];
    }
    for (; i < rows; ++i) {
        s0 += column[i] * v[i];
        partial[i] += vj * column[i];
    }
    dot = (s0 + s1) + (s2 + s3);
}

}  // namespace

std::size_t StoredCovariance::blocks() const { return (n_ + kBlockColumns - 1) / kBlockColumns; }

std::size_t StoredCovariance::partial_offset(std::size_t b) const {
    return b * n_ - kBlockColumns * (b * (b - 1) / 2);
}

std::unique_ptr<StoredCovariance> StoredCovariance::build(const DataPoints &data, const LagCovariance &table,
                                                          const std::vector<double> &diagonal, int threads) {
    const std::size_t n = data.cells();
    std::unique_ptr<StoredCovariance> stored(new StoredCovariance(n, threads));
    stored->triangle_ = allocate_doubles(n * (n + 1) / 2);
    if (!stored->triangle_) return nullptr;
    try {
        stored->partial_.assign(stored->partial_offset(stored->blocks()), 0.0);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    stored->fill(data, table, diagonal);
    return stored;
}

// The entries whose lag along z is dz all come from one plane of the table
// (760 KB on 308^3), so the fill runs lag by lag: piece (dz, k) takes the
// columns of piece k of the data and the rows dz planes above each. The
// threads then share a plane or two in the cache instead of reading the
// whole table at random.
void StoredCovariance::fill(const DataPoints &data, const LagCovariance &table, const std::vector<double> &diagonal) {
    const std::size_t n = n_;
    const int planes = data.cells() == 0 ? 0 : data.cell(n - 1).c + 1;
    const std::vector<std::size_t> first = data.plane_starts(planes);
    const std::size_t pieces = (n + kFillColumns - 1) / kFillColumns;
    double *triangle = triangle_.get();
    parallel_for(static_cast<std::size_t>(planes) * pieces, threads_, [&](std::size_t task) {
        const int dz = static_cast<int>(task / pieces);
        const std::size_t piece = task % pieces, end = std::min(n, (piece + 1) * kFillColumns);
        for (std::size_t j = piece * kFillColumns; j < end; ++j) {
            const DataCell &cj = data.cell(j);
            if (cj.c + dz >= planes) break;  // and for every later column
            double *column = triangle + column_offset(j) - j;  // indexed by row
            const std::size_t rows_end = first[cj.c + dz + 1];
            for (std::size_t i = std::max(j, first[cj.c + dz]); i < rows_end; ++i) {
                const DataCell &ci = data.cell(i);
                column[i] = table.at(ci.a - cj.a, ci.b - cj.b, dz);
            }
        }
    });
    for (std::size_t j = 0; j < n; ++j) triangle[column_offset(j)] += diagonal[j];
}

void StoredCovariance::apply(const double *v, double *out) {
    const std::size_t n = n_, width = kBlockColumns;
    // Block b: out_j = column j . v for its columns j, and the columns' lower
    // parts scaled by v_j into its partial vector (rows from b's first column).
    parallel_for(blocks(), threads_, [&](std::size_t b) {
        const std::size_t first = b * width, end = std::min(n, first + width);
        double *partial = partial_.data() + partial_offset(b) - first;  // indexed by row
        std::fill(partial + first, partial + n, 0.0);
        for (std::size_t j = first; j < end; ++j) {
            column_pass(this->column(j) + 1, v + j + 1, v[j], partial + j + 1, n - j - 1, column(j)[0] * v[j], out[j]);
        }
    });
    // Row i takes the partial vectors of the blocks that begin before it, in block order.
    parallel_for((n + kSumRows - 1) / kSumRows, threads_, [&](std::size_t piece) {
        const std::size_t first = piece * kSumRows, end = std::min(n, first + kSumRows);
        for (std::size_t b = 0; b * width < end; ++b) {
            const std::size_t from = std::max(first, b * width + 1);
            const double *partial = partial_.data() + partial_offset(b) - b * width;
            for (std::size_t i = from; i < end; ++i) out[i] += partial[i];
        }
    });
}

}  // namespace zorvel
