// Product of a symmetric matrix in packed lower-triangle storage with a vector.
#include <cstddef>

#include "geostat.h"

namespace {

// Entry (i, k) of the packed matrix: row i of the lower triangle starts at i(i+1)/2.
double packed_entry(const double *C, std::size_t i, std::size_t k) {
    if (k > i) return C[k * (k + 1) / 2 + i];
    return C[i * (i + 1) / 2 + k];
}

}  // namespace

extern "C" void mat_vec(double *C, double *x, double *b, int n) {
    if (n <= 0) return;
    const std::size_t order = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < order; ++i) {
        double sum = 0.0;
        for (std::size_t k = 0; k < order; ++k) sum += packed_entry(C, i, k) * x[k];
        b[i] = sum;
    }
}
