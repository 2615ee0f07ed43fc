// Measured values at points of the grid, placed on its cells.
//
// A point (x, y, z) is in the grid's units, measured from the corner of cell
// (0, 0, 0): cell (i, j, k) covers [i DX, (i+1) DX) x [j DY, (j+1) DY) x
// [k DZ, (k+1) DZ), and a datum goes to the cell that holds it, the cell whose
// centre is nearest. The grid covers [0, NX DX) x [0, NY DY) x [0, NZ DZ);
// points outside it, or not finite, are refused. Data that fall in one cell
// are merged: the cell takes the mean of their values, or, when the data carry
// measurement variances, their inverse-variance weighted mean (the exact data
// alone when some are exact), with the variance of that mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geostat.h"
#include "zorvel/zorvel.h"

namespace zorvel {

struct DataCell {
    int a, b, c;
};

class DataPoints {
  public:
    // points: 3 per datum, count data (null when count is 0). Messages name
    // each one as `noun` ("datum", "point") with its number from 1.
    static zorvel_status place(const grid_mod &grid, const double *points, std::size_t count,
                               DataPoints &placed, const char *noun = "datum");
    // The measurement variance of each datum (count values, finite, >= 0; null:
    // exact data), which sets how the data of a cell are merged.
    zorvel_status set_measurement_variances(const double *variances);

    std::size_t count() const { return slot_of_datum_.size(); }
    // Distinct cells holding data, in field order (x fastest).
    std::size_t cells() const { return cells_.size(); }
    // Data that share their cell with an earlier datum.
    std::size_t merged() const { return count() - cells(); }
    const DataCell &cell(std::size_t slot) const { return cells_[slot]; }
    // Position of the cell in an NX*NY*NZ field.
    std::size_t field_index(std::size_t slot) const { return field_index_[slot]; }
    // The slot of datum d's cell.
    std::size_t slot_of(std::size_t d) const { return slot_of_datum_[d]; }
    // The cells are in field order, z slowest: those of plane z = c are the
    // slots first[c] .. first[c + 1] - 1 of first = plane_starts(planes),
    // for c < planes (planes above the data's are empty).
    std::vector<std::size_t> plane_starts(int planes) const;

    // The value of each cell (the mean of its data), or a failure naming the
    // first datum whose value is not a finite number.
    zorvel_status cell_values(const double *values, std::vector<double> &per_cell) const;
    // The measurement variance of each cell's merged value (zeros for exact data).
    const std::vector<double> &cell_variances() const { return cell_variance_; }

  private:
    std::vector<DataCell> cells_;
    std::vector<std::size_t> field_index_;
    std::vector<std::size_t> slot_of_datum_;
    std::vector<double> weight_of_datum_;  // its share of its cell's value
    std::vector<double> cell_variance_;
    std::vector<double> points_;  // for messages
    const char *noun_ = "datum";
};

}  // namespace zorvel
