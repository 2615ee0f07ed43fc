// The padding rule: how large the periodic extended grid is, per mode.
//  compact: the documented sizing (grid plus the correlation extent, small
//           prime factors), noise on the field's cells only;
//  exact:   large enough that the covariance between any cell of the field and
//           any periodic image of another is below a tolerance of the sill,
//           noise on every node.
#pragma once

#include "geostat.h"
#include "model/covariance_model.h"
#include "zorvel/zorvel.h"

namespace zorvel {

enum class Padding { exact, compact };

// The extended grid's dimensions for the model on the grid.
zorvel_status size_extended_grid(const CovarianceModel &model, const grid_mod &grid, Padding padding,
                                 double tolerance, int n[3]);

// The same rule without the limit on the node count: each dimension fits an
// int, their product may not (the distributed road counts nodes in 64 bits).
zorvel_status size_extended_axes(const CovarianceModel &model, const grid_mod &grid, Padding padding,
                                 double tolerance, int n[3]);

// The next admissible size along each extended axis (for growing an exact
// embedding whose spectrum has negative mass); false when none fits an int.
bool grow_extended_grid(const grid_mod &grid, int n[3]);

}  // namespace zorvel
