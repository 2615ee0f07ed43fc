// A set of rows (b, c) of a grid along x, grouped by plane c: the rows that
// hold a sparse input (the data of a kriging system), so that a transform may
// skip the rest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace zorvel {

class GridRows {
  public:
    GridRows() = default;
    // rows: (b, c) pairs in any order, repeats allowed.
    explicit GridRows(std::vector<std::pair<int, int>> rows) {
        for (auto &row : rows) std::swap(row.first, row.second);  // sort by plane, then row
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i == 0 || rows[i].first != rows[i - 1].first) {
                planes_.push_back(rows[i].first);
                first_.push_back(b_.size());
            }
            b_.push_back(rows[i].second);
        }
        first_.push_back(b_.size());
    }

    // The planes that hold rows, ascending.
    std::size_t planes() const { return planes_.size(); }
    int plane(std::size_t k) const { return planes_[k]; }
    // The rows b of the k-th plane, ascending: b_of(k)[0 .. rows_in(k)).
    const int *b_of(std::size_t k) const { return b_.data() + first_[k]; }
    std::size_t rows_in(std::size_t k) const { return first_[k + 1] - first_[k]; }
    std::size_t rows() const { return b_.size(); }

  private:
    std::vector<int> planes_;
    std::vector<std::size_t> first_{};  // per plane, the index of its first row in b_; one past the end last
    std::vector<int> b_;
};

}  // namespace zorvel
