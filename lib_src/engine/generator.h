// The convolution generator's steps, shared by ZORVEL2 and the older ZORVEL,
// which differ only in how they report a failed allocation.
#pragma once

#include "engine/convolution.h"

namespace zorvel {

struct AllocationReport {
    // Called right after each work array is allocated (null when it failed).
    void (*check)(double *array, const char *name);
    const char *imaginary_array_name;  // the array holding the spectra's imaginary parts
    const char *output_missing;        // printed when the output vector cannot be had
};

EngineStatus run_generator(vario_mod variogram, const grid_mod &grid, int n[3],
                           const realization_mod &realin, realization_mod &realout,
                           const AllocationReport &report, const ComputeSettings &settings);

}  // namespace zorvel
