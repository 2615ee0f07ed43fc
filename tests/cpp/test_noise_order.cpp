// The stream ranges of a slab of planes, against the node of every stream
// position: a rank that draws those ranges gives its nodes exactly the
// deviates that one process gives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/noise_order.h"

namespace {

using zorvel::NoiseOrder;

struct Shape {
    const char *name;
    NoiseOrder order;
};

// Field grids in extended grids with padding on no axis, on some, on all;
// odd and even sizes; a flat grid; a field that fills the whole grid.
const Shape kShapes[] = {
    {"padding_on_every_axis", {5, 4, 3, 8, 6, 5, true}},
    {"padding_on_x_only", {3, 4, 2, 6, 4, 2, true}},
    {"padding_on_z_only", {4, 3, 2, 4, 3, 5, true}},
    {"flat", {6, 5, 1, 9, 7, 1, true}},
    {"no_padding", {4, 3, 3, 4, 3, 3, true}},
    {"field_cells_only", {5, 4, 3, 8, 6, 5, false}},
};

// Positions whose node lies in planes [z0, z1), in increasing order, found by
// locating every position.
std::vector<std::uint64_t> positions_in_planes(const NoiseOrder &order, int z0, int z1) {
    std::vector<std::uint64_t> found;
    for (std::uint64_t i = 0; i < order.count(); ++i) {
        const int c = static_cast<int>(order.locate(i).c);
        if (c >= z0 && c < z1) found.push_back(i);
    }
    return found;
}

std::vector<std::uint64_t> expand(const std::vector<NoiseOrder::Range> &ranges) {
    std::vector<std::uint64_t> positions;
    for (const auto &range : ranges) {
        EXPECT_LT(range.first, range.end) << "an empty range is listed";
        for (std::uint64_t i = range.first; i < range.end; ++i) positions.push_back(i);
    }
    return positions;
}

TEST(NoiseOrderRanges, EverySlabGetsExactlyThePositionsOfItsNodes) {
    for (const Shape &shape : kShapes) {
        const NoiseOrder &order = shape.order;
        for (int z0 = 0; z0 <= order.n2; ++z0) {
            for (int z1 = z0; z1 <= order.n2; ++z1) {
                const auto ranges = order.ranges_of_planes(z0, z1);
                EXPECT_LE(ranges.size(), 2u);
                EXPECT_EQ(expand(ranges), positions_in_planes(order, z0, z1))
                    << shape.name << ": planes " << z0 << " to " << z1;
            }
        }
    }
}

}  // namespace
