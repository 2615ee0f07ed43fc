#include "conditioning/neighbour_preconditioner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>

#include "base/failure.h"
#include "base/parallel.h"

namespace zorvel {

namespace {

std::uint64_t mixed(std::uint64_t x) {  // splitmix64's finaliser: a fixed scramble of the slot
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The data sorted into cubic buckets of `edge` cells, for the neighbour search.
struct Buckets {
    int edge = 1, nb[3] = {1, 1, 1};
    std::vector<std::size_t> start;  // bucket q holds slots[start[q] .. start[q+1])
    std::vector<std::uint32_t> slots;

    Buckets(const grid_mod &grid, const DataPoints &data) {
        const double cells_per_datum = static_cast<double>(grid.NX) * grid.NY * grid.NZ / data.cells();
        edge = std::max(1, static_cast<int>(std::lround(std::cbrt(4.0 * cells_per_datum))));
        const int counts[3] = {grid.NX, grid.NY, grid.NZ};
        for (int axis = 0; axis < 3; ++axis) nb[axis] = (counts[axis] + edge - 1) / edge;
        start.assign(static_cast<std::size_t>(nb[0]) * nb[1] * nb[2] + 1, 0);
        for (std::size_t s = 0; s < data.cells(); ++s) ++start[of(data.cell(s)) + 1];
        for (std::size_t q = 1; q < start.size(); ++q) start[q] += start[q - 1];
        slots.resize(data.cells());
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t s = 0; s < data.cells(); ++s) slots[next[of(data.cell(s))]++] = static_cast<std::uint32_t>(s);
    }
    std::size_t index(int i, int j, int k) const {
        return static_cast<std::size_t>(i) + static_cast<std::size_t>(nb[0]) * (j + static_cast<std::size_t>(nb[1]) * k);
    }
    std::size_t of(const DataCell &c) const { return index(c.a / edge, c.b / edge, c.c / edge); }
};

using Candidate = std::pair<double, std::uint32_t>;  // squared distance, slot

// The up to m nearest data before datum i in the order (rank), anywhere in
// the field, nearest first. Early in the order the data lie far apart, and
// their neighbours are sought as far as they are: the coarse scales are what
// a search cut at a fixed distance would leave to the iteration.
void nearest_earlier(const grid_mod &grid, const DataPoints &data, const Buckets &buckets,
                     const std::vector<std::uint32_t> &rank, std::size_t i, std::size_t m,
                     std::vector<Candidate> &heap) {
    heap.clear();
    if (m == 0) return;
    const DataCell &ci = data.cell(i);
    const int home[3] = {ci.a / buckets.edge, ci.b / buckets.edge, ci.c / buckets.edge};
    const double dmin = std::min(grid.DX, std::min(grid.DY, grid.DZ));
    const int farthest = std::max(grid.NX, std::max(grid.NY, grid.NZ)) - 1;
    const int widest = std::max(buckets.nb[0], std::max(buckets.nb[1], buckets.nb[2]));
    auto visit = [&](int bi, int bj, int bk) {
        if (bi < 0 || bj < 0 || bk < 0 || bi >= buckets.nb[0] || bj >= buckets.nb[1] || bk >= buckets.nb[2]) return;
        const std::size_t q = buckets.index(bi, bj, bk);
        for (std::size_t e = buckets.start[q]; e < buckets.start[q + 1]; ++e) {
            const std::uint32_t j = buckets.slots[e];
            if (rank[j] >= rank[i]) continue;
            const DataCell &cj = data.cell(j);
            const int dx = ci.a - cj.a, dy = ci.b - cj.b, dz = ci.c - cj.c;
            const double d2 = (dx * grid.DX) * (dx * grid.DX) + (dy * grid.DY) * (dy * grid.DY) +
                              (dz * grid.DZ) * (dz * grid.DZ);
            const Candidate c{d2, j};
            if (heap.size() < m) {
                heap.push_back(c);
                std::push_heap(heap.begin(), heap.end());
            } else if (c < heap.front()) {
                std::pop_heap(heap.begin(), heap.end());
                heap.back() = c;
                std::push_heap(heap.begin(), heap.end());
            }
        }
    };
    for (int t = 0; t <= widest; ++t) {
        for (int k = -t; k <= t; ++k)
            for (int j = -t; j <= t; ++j) {
                const bool face = std::abs(k) == t || std::abs(j) == t;
                for (int a = -t; a <= t; a += face ? 1 : 2 * std::max(t, 1))
                    visit(home[0] + a, home[1] + j, home[2] + k);
            }
        // Anything in the next shell is at least t * edge + 1 cells away along some axis.
        const double gap = (static_cast<double>(t) * buckets.edge + 1) * dmin;
        if (heap.size() == m && heap.front().first <= gap * gap) break;
        if (static_cast<long>(t) * buckets.edge + 1 > farthest) break;
    }
    std::sort_heap(heap.begin(), heap.end());
}

// The data from coarse to fine, an approximate max-min order: level by level,
// cubes of edge 2^l cells from the one holding the grid down to single cells,
// each cube that holds no datum taken so far gives the one nearest its centre
// (the lower slot on a tie); within a level, a fixed pseudo-random order. The
// data early in the order then lie about evenly apart at every scale, so each
// datum's nearest earlier data surround it at its own level's spacing.
std::vector<std::uint32_t> coarse_to_fine(const DataPoints &data) {
    const std::size_t n = data.cells();
    int widest = 1;
    for (std::size_t s = 0; s < n; ++s) {
        const DataCell &c = data.cell(s);
        widest = std::max(widest, std::max(c.a, std::max(c.b, c.c)) + 1);
    }
    int top = 0;
    while ((std::int64_t{1} << top) < widest) ++top;
    std::vector<std::uint32_t> order;
    order.reserve(n);
    std::vector<char> taken(n, 0);
    struct Entry {
        int cube[3];             // the cube's position along z, y, x
        std::int64_t distance2;  // to the cube's centre, in half cells squared
        std::uint32_t slot;
        bool same_cube(const Entry &o) const {
            return cube[0] == o.cube[0] && cube[1] == o.cube[1] && cube[2] == o.cube[2];
        }
    };
    std::vector<Entry> entries(n);
    std::vector<std::uint32_t> picked;
    for (int level = top; level >= 0; --level) {
        const std::int64_t edge = std::int64_t{1} << level;
        for (std::size_t s = 0; s < n; ++s) {
            const DataCell &c = data.cell(s);
            const std::int64_t at[3] = {c.c, c.b, c.a};
            Entry entry{{0, 0, 0}, 0, static_cast<std::uint32_t>(s)};
            for (int axis = 0; axis < 3; ++axis) {
                const std::int64_t q = at[axis] / edge;
                entry.cube[axis] = static_cast<int>(q);
                const std::int64_t off = 2 * at[axis] + 1 - (2 * q + 1) * edge;
                entry.distance2 += off * off;
            }
            entries[s] = entry;
        }
        std::sort(entries.begin(), entries.end(), [](const Entry &x, const Entry &y) {
            for (int axis = 0; axis < 3; ++axis)
                if (x.cube[axis] != y.cube[axis]) return x.cube[axis] < y.cube[axis];
            if (x.distance2 != y.distance2) return x.distance2 < y.distance2;
            return x.slot < y.slot;
        });
        picked.clear();
        for (std::size_t e = 0; e < n;) {
            std::size_t end = e;
            bool any_taken = false;
            while (end < n && entries[end].same_cube(entries[e])) any_taken |= taken[entries[end++].slot] != 0;
            if (!any_taken) picked.push_back(entries[e].slot);
            e = end;
        }
        std::sort(picked.begin(), picked.end(), [](std::uint32_t a, std::uint32_t b) {
            const std::uint64_t ka = mixed(a), kb = mixed(b);
            return ka != kb ? ka < kb : a < b;
        });
        for (std::uint32_t s : picked) {
            taken[s] = 1;
            order.push_back(s);
        }
    }
    return order;  // at level 0 every cell is its own cube: every datum is taken
}

// sum x[q] y[q] over q < n in four interleaved partial sums: four chains of
// additions in flight instead of one (the order is fixed, so are the bits).
double dot(const double *x, const double *y, std::size_t n) {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t q = 0;
    for (; q + 4 <= n; q += 4)
        for (int l = 0; l < 4; ++l) s[l] += x[q + l] * y[q + l];
    for (; q < n; ++q) s[0] += x[q] * y[q];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// The Cholesky factor L of the k x k matrix whose lower triangle a holds (row
// by row), in place. False when a pivot falls to `smallest` or below: the
// matrix is then singular to working precision.
bool factor_lower(double *a, std::size_t k, double smallest) {
    for (std::size_t j = 0; j < k; ++j) {
        double *row_j = a + j * k;
        const double s = row_j[j] - dot(row_j, row_j, j);
        if (!(s > smallest)) return false;
        row_j[j] = std::sqrt(s);
        for (std::size_t r = j + 1; r < k; ++r) a[r * k + j] = (a[r * k + j] - dot(a + r * k, row_j, j)) / row_j[j];
    }
    return true;
}

// b becomes (L L^T)^-1 b, L from factor_lower; returns |L^-1 b|^2, the
// variance the kriging from those data explains.
double solve_factored(const double *a, std::size_t k, double *b) {
    double explained = 0.0;
    for (std::size_t r = 0; r < k; ++r) {
        b[r] = (b[r] - dot(a + r * k, b, r)) / a[r * k + r];
        explained += b[r] * b[r];
    }
    for (std::size_t r = k; r-- > 0;) {
        double t = b[r];
        for (std::size_t q = r + 1; q < k; ++q) t -= a[q * k + r] * b[q];
        b[r] = t / a[r * k + r];
    }
    return explained;
}

std::string cell_text(const DataCell &c) {
    std::string text = "(";  // appended piece by piece: GCC 12 misreads a chain of + here (-Wrestrict)
    text += std::to_string(c.a);
    text += ", ";
    text += std::to_string(c.b);
    text += ", ";
    text += std::to_string(c.c);
    text += ")";
    return text;
}

}  // namespace

zorvel_status NeighbourPreconditioner::build(const grid_mod &grid, const DataPoints &data,
                                             const LagCovariance &covariance, const std::vector<double> &diagonal,
                                             int neighbours, int threads) {
    n_ = data.cells();
    threads_ = threads;
    width_ = static_cast<std::size_t>(std::max(neighbours, 0));
    const double c0 = covariance.at(0, 0, 0);
    scaled_.assign(n_, 0.0);
    inverse_d_.assign(n_, 0.0);
    count_.assign(n_, 0);
    column_.assign(n_ * width_, 0);
    weight_.assign(n_ * width_, 0.0f);
    if (n_ == 0) return ZORVEL_OK;

    const std::vector<std::uint32_t> order = coarse_to_fine(data);
    std::vector<std::uint32_t> rank(n_);
    for (std::size_t k = 0; k < n_; ++k) rank[order[k]] = static_cast<std::uint32_t>(k);
    const Buckets buckets(grid, data);

    // The first datum (in slot order) whose system is singular, if any.
    std::atomic<std::size_t> singular{n_};
    const std::size_t piece = 256;
    parallel_for((n_ + piece - 1) / piece, threads, [&](std::size_t p) {
        std::vector<Candidate> near;
        std::vector<double> a, b;
        for (std::size_t i = p * piece; i < std::min(n_, (p + 1) * piece); ++i) {
            nearest_earlier(grid, data, buckets, rank, i, width_, near);
            const std::size_t k = near.size();
            const DataCell &ci = data.cell(i);
            a.assign(k * k, 0.0);
            b.assign(k, 0.0);
            for (std::size_t r = 0; r < k; ++r) {
                const DataCell &cr = data.cell(near[r].second);
                b[r] = covariance.at(ci.a - cr.a, ci.b - cr.b, ci.c - cr.c);
                for (std::size_t q = 0; q <= r; ++q) {
                    const DataCell &cq = data.cell(near[q].second);
                    a[r * k + q] = covariance.at(cr.a - cq.a, cr.b - cq.b, cr.c - cq.c);
                }
                a[r * k + r] += diagonal[near[r].second];
            }
            const bool factored = factor_lower(a.data(), k, kSmallestConditionalVariance * c0);
            double left = c0 + diagonal[i];
            if (factored) left -= solve_factored(a.data(), k, b.data());
            if (!factored || !(left > kSmallestConditionalVariance * c0)) {
                std::size_t seen = singular.load();
                while (i < seen && !singular.compare_exchange_weak(seen, i)) {
                }
                continue;
            }
            inverse_d_[i] = 1.0 / left;
            count_[i] = static_cast<std::uint32_t>(k);
            for (std::size_t r = 0; r < k; ++r) {
                column_[i * width_ + r] = near[r].second;
                weight_[i * width_ + r] = static_cast<float>(b[r]);
            }
        }
    });
    if (singular.load() < n_)
        return fail(ZORVEL_ERR_INPUT,
                    "the covariance between the data is singular: the value in cell " +
                        cell_text(data.cell(singular.load())) +
                        " is fixed by the data near it, so the data cannot all be honoured (data too close "
                        "together for this covariance, or a covariance without variance)");

    // The same entries by column, in row order within each column.
    column_start_.assign(n_ + 1, 0);
    for (std::size_t i = 0; i < n_; ++i)
        for (std::size_t r = 0; r < count_[i]; ++r) ++column_start_[column_[i * width_ + r] + 1];
    for (std::size_t j = 0; j < n_; ++j) column_start_[j + 1] += column_start_[j];
    row_of_entry_.resize(column_start_[n_]);
    column_weight_.resize(column_start_[n_]);
    std::vector<std::size_t> next(column_start_.begin(), column_start_.end() - 1);
    for (std::size_t i = 0; i < n_; ++i)
        for (std::size_t r = 0; r < count_[i]; ++r) {
            const std::size_t e = next[column_[i * width_ + r]]++;
            row_of_entry_[e] = static_cast<std::uint32_t>(i);
            column_weight_[e] = weight_[i * width_ + r];
        }
    return ZORVEL_OK;
}

void NeighbourPreconditioner::apply(const double *r, double *z) const {
    parallel_for_each(n_, threads_, [&](std::size_t i) {
        double y = r[i];
        const std::size_t first = i * width_;
        for (std::size_t e = 0; e < count_[i]; ++e) y -= static_cast<double>(weight_[first + e]) * r[column_[first + e]];
        scaled_[i] = y * inverse_d_[i];
    });
    parallel_for_each(n_, threads_, [&](std::size_t j) {
        double t = scaled_[j];
        for (std::size_t e = column_start_[j]; e < column_start_[j + 1]; ++e)
            t -= static_cast<double>(column_weight_[e]) * scaled_[row_of_entry_[e]];
        z[j] = t;
    });
}

}  // namespace zorvel
