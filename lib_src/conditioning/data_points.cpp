/*
 * Assigns scattered data to grid cells and merges those that share one. Placing sorts the distinct
 * field indices, and a cell's position in that order is its slot, the index shared by the per-cell
 * arrays. Each datum keeps its slot and a weight; the variances set the weights, and cell_values
 * applies them to any set of values, so the variances must be set before the values are merged.
 */
#include "conditioning/data_points.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>

#include "base/failure.h"
#include "base/extended_grid.h"

namespace zorvel {

namespace {

// The shortest text that reads back as the same value.
std::string number(double value) {
    // A NaN with its sign bit set could otherwise print as "-nan".
    if (std::isnan(value)) return "nan";
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// `p` points to the datum's three coordinates; `d` counts from 0 but is printed from 1.
std::string datum_label(std::size_t d, const double *p, const char *noun = "datum") {
    return std::string(noun) + " " + std::to_string(d + 1) + " at (" + number(p[0]) + ", " + number(p[1]) + ", " +
           number(p[2]) + ")";
}

// The cell along one axis that holds coordinate x, or -1 outside [0, cells * size).
int cell_along(double x, int cells, double size) {
    // Written as a negated test because each comparison with NaN is false, so NaN ends up here as
    // well.
    if (!(x >= 0.0 && x < cells * size)) return -1;  // NaN fails too
    const double index = std::floor(x / size);
    // x just below the far face can round to the count itself.
    return index >= cells ? cells - 1 : static_cast<int>(index);
}

}  // namespace

// Builds the result in a local object and moves it out at the end, so a refused point leaves
// `placed` as it was.
zorvel_status DataPoints::place(const grid_mod &grid, const double *points, std::size_t count,
                                DataPoints &placed, const char *noun) {
    if (points == nullptr && count > 0) return fail(ZORVEL_ERR_INPUT, "the data points are missing");
    DataPoints made;
    made.noun_ = noun;
    made.points_.assign(points, points + 3 * count);
    const int cells[3] = {grid.NX, grid.NY, grid.NZ};
    const double sizes[3] = {grid.DX, grid.DY, grid.DZ};
    std::vector<std::size_t> index_of_datum(count);
    for (std::size_t d = 0; d < count; ++d) {
        const double *p = points + 3 * d;
        int cell[3];
        for (int axis = 0; axis < 3; ++axis) {
            cell[axis] = cell_along(p[axis], cells[axis], sizes[axis]);
            if (cell[axis] < 0)
                return fail(ZORVEL_ERR_INPUT,
                            datum_label(d, p, noun) + " lies outside the grid, which covers [0, " +
                                number(cells[0] * sizes[0]) + ") x [0, " + number(cells[1] * sizes[1]) +
                                ") x [0, " + number(cells[2] * sizes[2]) +
                                ") from the corner of cell (0, 0, 0)");
        }
        index_of_datum[d] = zorvel::field_index(grid, cell[0], cell[1], cell[2]);
    }
    // The unsorted copy in index_of_datum is still needed below to find each datum's slot.
    made.field_index_ = index_of_datum;
    std::sort(made.field_index_.begin(), made.field_index_.end());
    made.field_index_.erase(std::unique(made.field_index_.begin(), made.field_index_.end()),
                            made.field_index_.end());
    made.slot_of_datum_.resize(count);
    // Each index is in the sorted list, so the search finds an exact match and its offset is the
    // slot.
    for (std::size_t d = 0; d < count; ++d)
        made.slot_of_datum_[d] = std::lower_bound(made.field_index_.begin(), made.field_index_.end(),
                                                  index_of_datum[d]) - made.field_index_.begin();
    made.cells_.reserve(made.field_index_.size());
    const std::size_t nx = grid.NX, ny = grid.NY;
    // Undoes the field index, x fastest: with nx = 10 and ny = 5, index 123 gives a = 3, b = 12 %
    // 5 = 2 and c = 12 / 5 = 2.
    for (std::size_t index : made.field_index_)
        made.cells_.push_back({static_cast<int>(index % nx), static_cast<int>(index / nx % ny),
                               static_cast<int>(index / nx / ny)});
    // Null stands for zero variances, which pass the check, so this gives the data of a cell equal
    // weights. It reads the slots and cells, so it must follow them.
    made.set_measurement_variances(nullptr);
    placed = std::move(made);
    return ZORVEL_OK;
}

// Works in two passes, since a weight depends on the totals of its whole cell. The checks all
// happen in the first, before any member changes, so a failure keeps the earlier weights and
// variances.
zorvel_status DataPoints::set_measurement_variances(const double *variances) {
    std::vector<std::size_t> data(cells(), 0), exact(cells(), 0);
    std::vector<double> precision(cells(), 0.0);
    for (std::size_t d = 0; d < count(); ++d) {
        const double v = variances != nullptr ? variances[d] : 0.0;
        if (!(std::isfinite(v) && v >= 0.0))
            return fail(ZORVEL_ERR_INPUT, "the measurement variance of " + datum_label(d, points_.data() + 3 * d) +
                                              " is " + number(v) + ", not a finite number >= 0");
        const std::size_t s = slot_of_datum_[d];
        ++data[s];
        // Exact data are counted apart, as their inverse variance would be infinite.
        if (v == 0.0) ++exact[s];
        else precision[s] += 1.0 / v;
    }
    weight_of_datum_.assign(count(), 0.0);
    for (std::size_t d = 0; d < count(); ++d) {
        const std::size_t s = slot_of_datum_[d];
        const double v = variances != nullptr ? variances[d] : 0.0;
        // One exact datum silences the inexact ones in its cell, and several exact ones share the
        // weight equally. Otherwise variances 1 and 4 give a precision of 1.25 and weights 0.8 and
        // 0.2. The weights of a cell add up to 1, up to rounding.
        if (exact[s] > 0) weight_of_datum_[d] = v == 0.0 ? 1.0 / static_cast<double>(exact[s]) : 0.0;
        else weight_of_datum_[d] = (1.0 / v) / precision[s];
    }
    cell_variance_.assign(cells(), 0.0);
    // The variance of an inverse-variance weighted mean is one over the summed precision, 0.8 for
    // variances 1 and 4; cells with an exact datum stay at 0.
    for (std::size_t s = 0; s < cells(); ++s)
        if (exact[s] == 0) cell_variance_[s] = 1.0 / precision[s];
    return ZORVEL_OK;
}

zorvel_status DataPoints::cell_values(const double *values, std::vector<double> &per_cell) const {
    if (values == nullptr && count() > 0) return fail(ZORVEL_ERR_INPUT, "the data values are missing");
    std::vector<double> sum(cells(), 0.0);
    for (std::size_t d = 0; d < count(); ++d) {
        // Checked even for data of weight 0; `per_cell` is untouched on failure.
        if (!std::isfinite(values[d]))
            return fail(ZORVEL_ERR_INPUT, "the value of " + datum_label(d, points_.data() + 3 * d) +
                                              " is " + number(values[d]) + ", not a finite number");
        if (weight_of_datum_[d] != 0.0) sum[slot_of_datum_[d]] += weight_of_datum_[d] * values[d];
    }
    per_cell = std::move(sum);
    return ZORVEL_OK;
}

std::vector<std::size_t> DataPoints::plane_starts(int planes) const {
    std::vector<std::size_t> first(static_cast<std::size_t>(planes) + 1, cells());
    // Going backwards, the last write for a plane is its lowest slot.
    for (std::size_t s = cells(); s-- > 0;)
        if (cells_[s].c < planes) first[cells_[s].c] = s;
    // Gives each empty plane the start of the next one, so its range is empty. Slots in planes 1,
    // 1 and 3 with `planes` = 4 give 0, 0, 2, 2, 3.
    for (int c = planes; c-- > 0;) first[c] = std::min(first[c], first[c + 1]);
    return first;
}

}  // namespace zorvel
