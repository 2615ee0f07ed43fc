// The convolution generator with an outcome that callers can act on.
#pragma once

#include "geostat.h"

namespace zorvel {

enum class EngineStatus {
    ok,          // realout holds the field
    no_memory,   // an allocation failed (its documented message was printed)
    bad_input,   // refused axes, unusable cell sizes or dimensions (message printed)
    too_large    // the extended grid's node count does not fit an int
};

// ZORVEL2 with its outcome: prepares the axes in place, sizes (or checks) n,
// and on success leaves the field in realout (code 1). On any failure realout
// is left exactly as it was.
EngineStatus convolve_noise(vario_mod variogram, const grid_mod &grid, int n[3],
                            realization_mod *realin, realization_mod *realout);

}  // namespace zorvel
