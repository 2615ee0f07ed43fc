// Mean and variance imposition and the lognormal transform, with outcomes that
// callers which must not end the process (the Python road) can act on.
#pragma once

#include <cmath>

#include "geostat.h"

namespace zorvel {

// Stage code after imposing statistics: 0 and 1 become 2, 6 becomes 7, every
// other code is carried over.
inline int code_with_statistics(int code) {
    if (code == 0 || code == 1) return 2;
    if (code == 6) return 7;
    return code;
}

inline double cell_mean(const statistic_mod &stat, int cell) {
    return stat.nblock_mean == 1 ? stat.mean[0] : stat.mean[cell];
}

inline double cell_variance(const statistic_mod &stat, int cell) {
    return stat.nblock_var == 1 ? stat.variance[0] : stat.variance[cell];
}

// The value of a cell given mean m and variance v: sqrt(v) x (+ m).
inline double scaled_deviation(const statistic_mod &stat, int cell, double x) {
    return std::sqrt(cell_variance(stat, cell)) * x;
}

// realout2 of addstat2 computed in place, without the first output, on up to
// `threads` threads (cell by cell: the same bits for any number).
void impose_statistics_in_place(realization_mod &field, const statistic_mod &stat, int threads = 1);

// addstat2 without Error: realout = sqrt(v) x, realout2 = sqrt(v) x + m, both
// of the same code. realout2 may be realin; realout must be another record.
// Returns false when an output vector cannot be allocated; both outputs are
// then left as they were.
bool impose_statistics(const realization_mod &realin, const statistic_mod &stat,
                       realization_mod &realout, realization_mod &realout2);

enum class LognormalStatus {
    ok,
    no_memory,         // "No memory available" printed; realout as it was
    not_normal,        // "Input is not normal in nor2log" printed; realout as it was
    unexpected_base    // "Unexpected case in nor2log" printed; only realout's code set
};

// nor2log with its outcome: typelog 3 takes e, 4 takes 10 to each value.
// realin and realout may be the same record. The values are computed on up to
// `threads` threads (cell by cell: the same bits for any number).
LognormalStatus to_lognormal(const realization_mod &realin, int typelog, realization_mod &realout,
                             int threads = 1);

}  // namespace zorvel
