#include "conditioning/covariance_operator.h"

#include <algorithm>
#include <cmath>

#include "base/parallel.h"
#include "base/extended_grid.h"

namespace zorvel {

namespace {

constexpr std::size_t kSumPiece = 4096;

template <class Term>
double ordered(std::size_t n, int threads, const Term &term) {
    // Rounds up so that a short last piece is kept: n = 10000 gives 3 pieces, the last covering
    // 8192 to 9999. With n = 0 there are no pieces and the sum is 0.
    const std::size_t pieces = (n + kSumPiece - 1) / kSumPiece;
    std::vector<double> partial(pieces, 0.0);
    parallel_for(pieces, threads, [&](std::size_t p) {
        double s = 0.0;
        const std::size_t end = std::min(n, (p + 1) * kSumPiece);
        for (std::size_t i = p * kSumPiece; i < end; ++i) s += term(i);
        partial[p] = s;
    });
    // Adding the partial sums as threads finish would let the rounding vary from run to run, so
    // they are added here in piece order.
    double total = 0.0;
    for (double s : partial) total += s;
    return total;
}

}  // namespace

double ordered_dot(const double *a, const double *b, std::size_t n, int threads) {
    return ordered(n, threads, [&](std::size_t i) { return a[i] * b[i]; });
}

double ordered_sum(const double *a, std::size_t n, int threads) {
    return ordered(n, threads, [&](std::size_t i) { return a[i]; });
}

double largest_magnitude(const double *a, std::size_t n) {
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(a[i]));
    return largest;
}

// The plan and the data are held by reference and must outlive the operator; `diagonal` needs one
// entry per data cell.
CovarianceOperator::CovarianceOperator(Plan &plan, const DataPoints &data, std::vector<double> diagonal)
    : plan_(plan), data_(data), diagonal_(std::move(diagonal)), plane_first_(data.plane_starts(plan.grid().NZ)) {
    std::vector<std::pair<int, int>> rows(data_.cells());
    for (std::size_t s = 0; s < data_.cells(); ++s) rows[s] = {data_.cell(s).b, data_.cell(s).c};
    rows_ = GridRows(std::move(rows));
}

void CovarianceOperator::spread(const double *v) { spread(v, true); }

void CovarianceOperator::spread(const double *v, bool every_row) {
    KrigingProducts &engine = plan_.products();
    const std::size_t planes = plane_first_.size() - 1;
    engine.apply_covariance_on_rows(plan_.settings().threads, rows_, [&](std::size_t z0, std::size_t z1) {
        for (std::size_t s = plane_first_[std::min(z0, planes)]; s < plane_first_[std::min(z1, planes)]; ++s) {
            const DataCell &cell = data_.cell(s);
            *engine.node(cell.a, cell.b, cell.c) = v[s];
        }
    }, every_row);
}

void CovarianceOperator::gather(double *out) const {
    KrigingProducts &engine = plan_.products();
    parallel_for_each(data_.cells(), plan_.settings().threads, [&](std::size_t s) {
        const DataCell &cell = data_.cell(s);
        out[s] = engine.row(cell.b, cell.c)[cell.a];
    });
}

void CovarianceOperator::apply(const double *v, double *out) {
    spread(v, false);
    gather(out);
    for (std::size_t s = 0; s < size(); ++s) out[s] += diagonal_[s] * v[s];
}

void CovarianceOperator::write_field(double shift, const double *base, double *out) const {
    KrigingProducts &engine = plan_.products();
    const grid_mod grid = plan_.grid();
    parallel_for(grid.NZ, plan_.settings().threads, [&](std::size_t c) {
        for (std::size_t b = 0; b < static_cast<std::size_t>(grid.NY); ++b) {
            const double *kriged = engine.row(b, c);
            const std::size_t first = field_index(grid, 0, b, c);
            for (std::size_t a = 0; a < static_cast<std::size_t>(grid.NX); ++a)
                out[first + a] = (base != nullptr ? base[first + a] : 0.0) + shift + kriged[a];
        }
    });
}

}  // namespace zorvel
