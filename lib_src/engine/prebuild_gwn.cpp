// Placing a field into an extended-grid array.
#include <algorithm>

#include "engine/convolution_steps.h"

namespace zorvel {

void place_field(const grid_mod &grid, const ExtendedGrid &extended, const realization_mod &realin,
                 double *realization, int solver) {
    realization[0] = 0.0;
    const std::int64_t ntot = extended.ntot();
    if (solver == 1) {
        std::copy(realin.vector, realin.vector + ntot, realization + 1);
        return;
    }
    for (int c = 0; c < extended.n2; ++c) {
        for (int b = 0; b < extended.n1; ++b) {
            double *row = realization + extended.index(0, b, c);
            const bool inside = b < grid.NY && c < grid.NZ;
            const int copied = inside ? std::min(grid.NX, extended.n0) : 0;
            if (copied > 0) std::copy_n(realin.vector + field_index(grid, 0, b, c), copied, row);
            std::fill(row + copied, row + extended.n0, 0.0);
        }
    }
}

}  // namespace zorvel

extern "C" void prebuild_gwn(grid_mod grid, int n[3], realization_mod *realin, double *realization,
                             int solver) {
    zorvel::place_field(grid, zorvel::ExtendedGrid(n), *realin, realization, solver);
}
