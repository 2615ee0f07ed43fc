// Which road solves the kriging system, and how the iterative road makes its
// products with the data's covariance.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvel {

// The road asked for: `iterative` makes its products as the rule below says,
// `convolution` always by convolution.
enum class SolverRoad { automatic, dense, iterative, convolution };
// The road taken.
enum class KrigingRoad { dense, stored_matrix, convolution };

struct RoadLimits {
    // The automatic road is dense while its factorisation, n^3 / 3 flops,
    // takes at most this many: some 0.05 s on 8 threads of a blocked BLAS, so
    // small data sets keep the exact kriging variance field, and a set-up
    // that grows as n^3 never dominates (10^4 data: 3.3e11 flops, some 4 s).
    double dense_flops = 3e9;
    // The iterative road stores K + N's lower triangle while it takes at
    // most this many bytes (1 GB: some 16 000 data cells), on the scale of
    // the plan's own memory at 256^3, and a product then reads it in some
    // 0.1 s on 8 threads.
    std::uint64_t stored_bytes = std::uint64_t{1} << 30;
};

// The road for n data cells on an extended grid of `nodes` nodes. The
// iterative road stores the matrix while it fits `limits.stored_bytes` and
// n^2 <= nodes log2(nodes). Measured on 8 threads, a product by the matrix
// (one pass over n^2 / 2 entries) takes some 1.9e-10 s per n^2 and a
// convolution of the extended grid 3.9e-10 to 4.6e-10 s per nodes log2(nodes)
// (308^3 and 180^3); the margin of two pays for the matrix's fill (some ten
// products) and leaves room for cheaper convolutions.
KrigingRoad choose_road(SolverRoad asked, std::size_t n, std::uint64_t nodes, const RoadLimits &limits = {});

}  // namespace zorvel
