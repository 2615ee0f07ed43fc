// Anisotropy axes and extended-grid sizing.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine_vario.h"
#include "engine/sizing.h"
#include "geostat.h"

namespace {

using Axis = std::array<double, 3>;
using zorvel_test::kUnsetAxis;
const double kRoot = 1.0 / std::sqrt(2.0);

// Structures given by their two axes and lengths, all exponential.
struct Structures : zorvel_test::VarioArrays {
    void add(Axis first, Axis second, Axis lengths) {
        VarioArrays::add({1, 1.0, first, second, lengths});
    }
};

grid_mod grid_of(int nx, int ny, int nz, double d = 1.0) {
    return grid_mod{nx, ny, nz, d, d, d, 0.0, 0.0, 0.0};
}

void expect_axes(const double *ap, const std::array<double, 9> &expected) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(ap[i], expected[i], 1e-15) << "element " << i;
}

}  // namespace

TEST(Axes, PreparedAxesAreUnitAxesOverTheirLengths) {
    struct Case {
        Axis first, second, lengths;
        std::array<double, 9> expected;
        Axis expected_lengths;
    };
    const std::vector<Case> cases = {
        {{2, 0, 0}, {0, 3, 0}, {10, 5, 2}, {0.1, 0, 0, 0, 0.2, 0, 0, 0, 0.5}, {10, 5, 2}},
        {{1, 1, 0}, {-1, 1, 0}, {1, 1, 1}, {kRoot, kRoot, 0, -kRoot, kRoot, 0, 0, 0, 1}, {1, 1, 1}},
        // A zero length becomes 1 and leaves its axis at unit length.
        {{0, 0, 4}, {1, 0, 0}, {0, 4, 0}, {0, 0, 1, 0.25, 0, 0, 0, 1, 0}, {1, 4, 1}},
    };
    for (const Case &c : cases) {
        Structures s;
        s.add(c.first, c.second, c.lengths);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(s.prepare());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        expect_axes(s.ap.data(), c.expected);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(s.scf[k], c.expected_lengths[k]);
    }
}

TEST(Axes, NearlyOrthogonalAxesAreAcceptedAndCompletedByTheirCrossProduct) {
    Structures s;
    s.add({1, 0, 0}, {9e-7, 1, 0}, {1, 1, 1});
    EXPECT_TRUE(s.prepare());
    const double r = std::sqrt(9e-7 * 9e-7 + 1.0);
    expect_axes(s.ap.data(), {1, 0, 0, 9e-7 / r, 1 / r, 0, 0, 0, 1 / r});
}

TEST(Axes, PreparingTwiceGivesTheSameArrays) {
    Structures s;
    s.add({1, 2, 3}, {-3, 0, 1}, {7, 2.5, 0.4});
    s.prepare();
    const std::vector<double> once = s.ap;
    s.prepare();
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(s.ap[i], once[i], 1e-15) << i;
}

TEST(Axes, RefusedStructureIsReportedAndTheNextOneStillPrepared) {
    struct Case {
        std::string why;
        Axis first, second;
        Axis first_after;  // the refused structure's first axis on return
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"parallel", {1, 0, 0}, {1, 1, 0}, {1, 0, 0}},
        {"negative product", {2, 0, 0}, {-0.5, 1, 0}, {1, 0, 0}},
        {"zero first axis", {0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
        {"zero second axis", {0, 3, 0}, {0, 0, 0}, {0, 1, 0}},
        {"not a number", {nan, 0, 0}, {0, 1, 0}, {nan, 0, 0}},
    };
    for (const Case &c : cases) {
        Structures s;
        s.add(c.first, c.second, {0, 2, 3});
        s.add({0, 0, 1}, {0, 2, 0}, {4, 2, 1});
        testing::internal::CaptureStdout();
        EXPECT_FALSE(s.prepare()) << c.why;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Non orthogonal axes") << c.why;
        for (int i = 0; i < 3; ++i) {
            if (std::isnan(c.first_after[i])) {
                EXPECT_TRUE(std::isnan(s.ap[i])) << c.why;
            } else {
                EXPECT_EQ(s.ap[i], c.first_after[i]) << c.why;
            }
            EXPECT_EQ(s.ap[3 + i], c.second[i]) << c.why;
            EXPECT_EQ(s.ap[6 + i], kUnsetAxis) << c.why;
        }
        EXPECT_EQ(s.scf[0], 0.0) << c.why;  // lengths untouched
        expect_axes(s.ap.data() + 9, {0, 0, 0.25, 0, 0.5, 0, -1, 0, 0});
    }
}

TEST(Axes, EachRefusedStructureGetsTheMessageAndNoStructuresIsNothing) {
    Structures s;
    s.add({1, 0, 0}, {1, 0, 0}, {1, 1, 1});
    s.add({0, 1, 0}, {0, 1, 1}, {1, 1, 1});
    testing::internal::CaptureStdout();
    axes(s.ap.data(), s.scf.data(), 2);
    axes(s.ap.data(), s.scf.data(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Non orthogonal axesNon orthogonal axes");
}

TEST(Sizing, LargestPrimeFactor) {
    const std::vector<std::pair<int, int>> cases = {
        {0, 1}, {1, 1}, {2, 2}, {97, 97}, {78, 13}, {1024, 2}, {625, 5},
        {30030, 13}, {323, 19}, {49, 7}, {2147483647, 2147483647}};
    for (auto [n, expected] : cases) EXPECT_EQ(maxfactor(n), expected) << n;
}

TEST(Sizing, TrialDivisionStep) {
    int rest = 72, largest = 1;
    EXPECT_EQ(test_fact(&rest, 2, &largest), 1);  // 2 < 9 / 2
    EXPECT_EQ(rest, 9);
    EXPECT_EQ(largest, 2);
    EXPECT_EQ(test_fact(&rest, 5, &largest), 0);  // does not divide: 5 < 9 / 5 fails
    EXPECT_EQ(rest, 9);
    EXPECT_EQ(largest, 2);
    // Divisors that could never end the division, and a zero cofactor.
    for (int fact : {1, 0, -3}) EXPECT_EQ(test_fact(&rest, fact, &largest), 0);
    int zero = 0;
    EXPECT_EQ(test_fact(&zero, 2, &largest), 0);
    EXPECT_EQ(rest, 9);
    EXPECT_EQ(largest, 2);
}

TEST(Sizing, WithoutStructuresACountIsRaisedToTheNextAdmissibleEvenSize) {
    const std::vector<std::pair<int, int>> cases = {{74, 78}, {34, 36}, {46, 48}, {62, 64}, {122, 126},
                                                    {108, 108}, {7, 8}, {17, 18}, {1, 1}};
    for (auto [cells, expected] : cases) {
        EXPECT_EQ(length(cells, 0, nullptr, nullptr, 1.0, 0), expected) << cells;
    }
}

TEST(Sizing, ComputedDimensionsFollowTheCorrelationExtents) {
    struct Case {
        grid_mod grid;
        Axis first, second, lengths;
        std::array<int, 3> expected;
    };
    const std::vector<Case> cases = {
        {grid_of(100, 100, 20), {1, 0, 0}, {0, 1, 0}, {50, 10, 10}, {108, 104, 24}},
        // Fewer than two extents across: two extents of padding; a flat axis stays 1.
        {grid_of(10, 100, 1), {1, 0, 0}, {0, 1, 0}, {400, 10, 10}, {50, 104, 1}},
        // Tilted axes reach by the absolute value of their components.
        {grid_of(100, 100, 1), {1, -1, 0}, {1, 1, 0}, {50, 8, 1}, {108, 108, 1}},
        // Extents are in cells: 2 length units per cell halve them.
        {grid_of(100, 100, 20, 2.0), {1, 0, 0}, {0, 1, 0}, {200, 10, 10}, {108, 104, 22}},
    };
    for (const Case &c : cases) {
        Structures s;
        s.add(c.first, c.second, c.lengths);
        s.prepare();
        int n[3] = {0, 0, 0};
        EXPECT_EQ(zorvel::size_extended_grid(s.record(), c.grid, n), zorvel::SizingStatus::ok);
        EXPECT_EQ((std::array<int, 3>{n[0], n[1], n[2]}), c.expected);
    }
}

TEST(Sizing, CallerDimensionsAreKeptRefusedOrRecomputed) {
    Structures s;
    s.add({1, 0, 0}, {0, 1, 0}, {50, 10, 10});
    s.prepare();
    const grid_mod grid = grid_of(100, 100, 50);
    struct Case {
        std::array<int, 3> given, expected;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{128, 128, 64}, {128, 128, 64}, ""},
        {{101, 100, 51}, {101, 100, 51}, ""},  // odd sizes are the caller's choice
        {{64, 128, 64}, {64, 128, 64}, "Indicated dimensions are inappropriate in cgrid"},
        {{128, 128, -4}, {128, 128, -4}, "Indicated dimensions are inappropriate in cgrid"},
        {{128, 0, 64}, {108, 104, 54}, ""},
    };
    for (const Case &c : cases) {
        int n[3] = {c.given[0], c.given[1], c.given[2]};
        testing::internal::CaptureStdout();
        cgrid(s.record(), grid, n);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ((std::array<int, 3>{n[0], n[1], n[2]}), c.expected);
    }
}

TEST(Sizing, ExtentsBeyondAnIntAreTooLargeAndLeaveTheDimensionsAsGiven) {
    for (double huge : {1e300, 1e150, 4e18}) {
        Structures s;
        s.add({1, 0, 0}, {0, 1, 0}, {huge, 1, 1});
        s.prepare();
        EXPECT_EQ(length(100, 0, s.scf.data(), s.ap.data(), 1.0, 1), -1) << huge;
        EXPECT_EQ(length(100, 1, s.scf.data(), s.ap.data(), 1.0, 1), 104) << huge;
        int n[3] = {0, 0, 0};
        testing::internal::CaptureStdout();
        EXPECT_EQ(zorvel::size_extended_grid(s.record(), grid_of(100, 100, 100), n),
                  zorvel::SizingStatus::too_large);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ((std::array<int, 3>{n[0], n[1], n[2]}), (std::array<int, 3>{0, 0, 0}));
    }
    // A count near the int limit cannot be padded.
    EXPECT_EQ(length(INT_MAX - 2, 0, nullptr, nullptr, 1.0, 0), -1);
}

TEST(Sizing, UnusableCellSizesGiveNoDimension) {
    Structures s;
    s.add({1, 0, 0}, {0, 1, 0}, {50, 10, 10});
    s.prepare();
    for (double d : {0.0, -1.0, std::nan("")}) {
        EXPECT_EQ(length(100, 0, s.scf.data(), s.ap.data(), d, 1), -1) << d;
    }
}
