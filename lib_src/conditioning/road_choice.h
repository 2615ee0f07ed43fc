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
// iterative road stores the matrix while it fits `limits.stored_bytes` and a
// product by it (2 n^2 flops, memory-bound) costs no more than a convolution
// of the extended grid (two transforms, some 5 nodes log2(nodes) flops):
// both run at about n^2 and nodes log2(nodes) values a second alike, as
// measured on 256^3 (0.03 s against 0.28 s at 10^4 data cells).
KrigingRoad choose_road(SolverRoad asked, std::size_t n, std::uint64_t nodes, const RoadLimits &limits = {});

}  // namespace zorvel
