#include "conditioning/road_choice.h"

#include <cmath>

#include "conditioning/stored_covariance.h"

namespace zorvel {

KrigingRoad choose_road(SolverRoad asked, std::size_t n, std::uint64_t nodes, const RoadLimits &limits) {
    const double cells = static_cast<double>(n);
    switch (asked) {
        case SolverRoad::dense: return KrigingRoad::dense;
        case SolverRoad::convolution: return KrigingRoad::convolution;
        case SolverRoad::automatic:
            if (cells * cells * cells / 3.0 <= limits.dense_flops) return KrigingRoad::dense;
            break;
        case SolverRoad::iterative: break;
    }
    const double grid = static_cast<double>(nodes);
    const bool fits = StoredCovariance::triangle_bytes(n) <= limits.stored_bytes;
    const bool cheaper = cells * cells <= grid * std::log2(grid + 2.0);
    return fits && cheaper ? KrigingRoad::stored_matrix : KrigingRoad::convolution;
}

}  // namespace zorvel
