// Extended-grid sizing with outcomes the generators and the derivative act on.
#pragma once

#include <cstdint>
#include <optional>

#include "geostat.h"

namespace zorvel {

enum class SizingStatus {
    ok,           // n holds the dimensions to use
    undersized,   // caller-given dimensions smaller than the grid (message printed)
    too_large     // a computed dimension cannot be had: it would not fit an int, or the
                  // cell size is zero, negative or NaN (n left as given)
};

// Largest prime factor accepted in a computed dimension.
constexpr int kLargestGridFactor = 13;

// length() with its outcome: the extended dimension along one axis, or nothing
// when the extent in cells is not a finite non-negative number or the dimension
// would not fit an int.
std::optional<int> extended_length(int cells, int axis, const double *scf, const double *ap,
                                   double cell_size, int structure_count);

// The smallest even size with prime factors <= kLargestGridFactor that is at
// least `at_least` (>= 0), or nothing when it would not fit an int.
std::optional<int> admissible_size(std::int64_t at_least);

// cgrid() with its outcome. Reads the prepared axes and lengths.
SizingStatus size_extended_grid(const vario_mod &variogram, const grid_mod &grid, int n[3]);

}  // namespace zorvel
