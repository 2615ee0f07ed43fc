// The mean of a field's values, the same bits for any thread count.
#pragma once

#include <cstddef>

namespace zorvel {

// v0 + sum(v - v0) / count, the sum taken in pieces of a fixed size whose sums
// are added in order. Shifted by the first value, the sum loses little to
// cancellation, and a constant field's mean is its value exactly. count >= 1.
double field_mean(const double *values, std::size_t count, int threads);

}  // namespace zorvel
