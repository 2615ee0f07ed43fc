// One extended dimension: the grid's cell count padded by the correlation
// extent along the axis, rounded up to an even size with prime factors <= 13.
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/sizing.h"

namespace zorvel {

namespace {
// Largest |a| * L over all structures and axes, a being the unit axis's component
// along `axis` and L its correlation length (the prepared axis holds a / L).
double largest_reach(int axis, const double *scf, const double *ap, int structure_count) {
    double largest = 0.0;
    for (int s = 0; s < structure_count; ++s) {
        for (int k = 0; k < 3; ++k) {
            const double length = scf[3 * s + k];
            const double reach = std::fabs(ap[9 * s + 3 * k + axis]) * (length * length);
            // A NaN reach only comes from a zero component times an overflowed
            // square, whose true product is 0.
            if (reach > largest) largest = reach;
        }
    }
    return largest;
}
}  // namespace

std::optional<int> extended_length(int cells, int axis, const double *scf, const double *ap,
                                   double cell_size, int structure_count) {
    if (cells == 1) return 1;  // a flat axis is never extended
    const double extent = std::sqrt(largest_reach(axis, scf, ap, structure_count)) / cell_size;
    if (!(extent >= 0.0) || !std::isfinite(extent)) return std::nullopt;
    // A grid spanning fewer than two extents gets two of them as padding.
    const double padding = cells / extent < 2.0 ? 2.0 * extent : extent;
    if (!(padding < 2147483648.0)) return std::nullopt;
    return admissible_size(cells + static_cast<std::int64_t>(padding));
}

std::optional<int> admissible_size(std::int64_t at_least) {
    std::int64_t size = at_least;
    if (size % 2 != 0) ++size;
    while (size <= INT_MAX && maxfactor(static_cast<int>(size)) > kLargestGridFactor) size += 2;
    if (size > INT_MAX) return std::nullopt;
    return static_cast<int>(size);
}

}  // namespace zorvel

// -1 when the dimension would not fit an int (or the cell size is unusable).
extern "C" int length(int N, int i, double *scf, double *ap, double D, int Nvari) {
    return zorvel::extended_length(N, i, scf, ap, D, Nvari).value_or(-1);
}
