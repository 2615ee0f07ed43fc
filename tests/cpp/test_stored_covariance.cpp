// Products by the stored data covariance against those by convolution, their
// bits for any thread count, and the rule that chooses the road.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "conditioning/covariance_operator.h"
#include "conditioning/data_points.h"
#include "conditioning/lag_covariance.h"
#include "conditioning/road_choice.h"
#include "conditioning/stored_covariance.h"
#include "handles/handles.h"
#include "structure_builder.h"
#include "zorvel/zorvel.h"

namespace {

using zorvel::KrigingRoad;
using zorvel::SolverRoad;

struct Handles : zorvel_test::PlanHandles {};

// n data at distinct random cells of the grid (seeded).
std::vector<double> random_cells(std::size_t n, unsigned seed, const int cells[3]) {
    std::mt19937 engine(seed);
    std::set<std::size_t> taken;
    std::vector<double> points;
    while (taken.size() < n) {
        const int a = engine() % cells[0], b = engine() % cells[1], c = engine() % cells[2];
        if (!taken.insert(a + cells[0] * (b + static_cast<std::size_t>(cells[1]) * c)).second) continue;
        points.insert(points.end(), {a + 0.5, b + 0.5, c + 0.5});
    }
    return points;
}

// An exact plan of one isotropic-in-xy exponential structure on unit cells.
void make_exact_plan(Handles &h, const int cells[3], double length_xy, double length_z, int threads) {
    const zorvel_structure s = zorvel_test::structure(1, 1.0, length_xy, length_xy, length_z);
    ASSERT_EQ(zorvel_model_create(&s, 1, &h.model), ZORVEL_OK);
    zorvel_options options;
    zorvel_options_init(&options);
    options.padding = ZORVEL_PADDING_EXACT;
    options.threads = threads;
    const double spacing[3] = {1, 1, 1};
    ASSERT_EQ(zorvel_plan_create(h.model, cells, spacing, &options, &h.plan), ZORVEL_OK) << zorvel_last_error();
}

class StoredProducts : public ::testing::TestWithParam<std::size_t> {};

// (K + N) v by the stored triangle equals the convolution's to rounding, for
// counts below, at and across the blocks of columns, with measurement
// variances on some of the data; and has the same bits on 1 and 3 threads.
TEST_P(StoredProducts, EqualTheConvolutionsAndKeepTheirBitsForAnyThreadCount) {
    const std::size_t n = GetParam();
    Handles h;
    // Lags run both ways along every axis of the 40 x 32 x 6 grid.
    const int cells[3] = {40, 32, 6};
    make_exact_plan(h, cells, 10, 4, 3);
    ASSERT_FALSE(HasFatalFailure());
    zorvel::Plan &plan = *h.plan->plan;

    const std::vector<double> points = random_cells(n, 7, cells);
    zorvel::DataPoints data;
    ASSERT_EQ(zorvel::DataPoints::place(plan.grid(), points.data(), n, data), ZORVEL_OK);
    ASSERT_EQ(data.cells(), n);
    std::mt19937 engine(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> diagonal(n), v(n);
    for (std::size_t i = 0; i < n; ++i) {
        diagonal[i] = i % 2 ? 0.0 : 0.3 * (unit(engine) + 1.0);
        v[i] = unit(engine);
    }
    zorvel::LagCovariance table;
    ASSERT_EQ(zorvel::LagCovariance::build(plan, table), ZORVEL_OK);
    std::vector<std::vector<double>> products;
    for (int threads : {1, 3}) {
        const std::unique_ptr<zorvel::StoredCovariance> stored =
            zorvel::StoredCovariance::build(data, table, diagonal, threads);
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->size(), n);
        products.emplace_back(n);
        stored->apply(v.data(), products.back().data());
    }
    EXPECT_EQ(0, std::memcmp(products[0].data(), products[1].data(), n * sizeof(double)));

    zorvel::CovarianceOperator convolution(plan, data, diagonal);
    std::vector<double> expected(n);
    convolution.apply(v.data(), expected.data());
    // Each product sums n terms below the unit sill in size: rounding of
    // some 1e-16 per term, far inside 1e-12.
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(products[0][i], expected[i], 1e-12 * n) << i;
}

INSTANTIATE_TEST_SUITE_P(Counts, StoredProducts, ::testing::Values(1, 6, 128, 129, 700));

struct RoadCase {
    const char *name;
    SolverRoad asked;
    std::size_t n;
    std::uint64_t nodes;
    zorvel::RoadLimits limits;
    KrigingRoad taken;
};

constexpr std::uint64_t kNodes256 = 308ull * 308 * 308;  // 256^3 with exact padding (L = 32)
const zorvel::RoadLimits kDefault;
// A budget of 55 doubles: the triangle of 10 data cells and no more.
const zorvel::RoadLimits kTiny{0.0, 55 * sizeof(double)};

const RoadCase kRoadCases[] = {
    {"auto_few_data_dense", SolverRoad::automatic, 5, kNodes256, kDefault, KrigingRoad::dense},
    {"auto_2000_dense", SolverRoad::automatic, 2000, kNodes256, kDefault, KrigingRoad::dense},
    {"auto_2100_stored", SolverRoad::automatic, 2100, kNodes256, kDefault, KrigingRoad::stored_matrix},
    {"auto_10000_stored", SolverRoad::automatic, 10000, kNodes256, kDefault, KrigingRoad::stored_matrix},
    {"auto_16000_stored", SolverRoad::automatic, 16000, kNodes256, kDefault, KrigingRoad::stored_matrix},
    {"auto_17000_convolution", SolverRoad::automatic, 17000, kNodes256, kDefault, KrigingRoad::convolution},
    {"auto_100000_convolution", SolverRoad::automatic, 100000, kNodes256, kDefault, KrigingRoad::convolution},
    // On a small grid a convolution costs less than a product by the matrix.
    {"auto_small_grid_convolution", SolverRoad::automatic, 3000, 64ull * 64 * 64, kDefault,
     KrigingRoad::convolution},
    {"dense_asked", SolverRoad::dense, 100000, kNodes256, kDefault, KrigingRoad::dense},
    {"iterative_few_data_stored", SolverRoad::iterative, 5, kNodes256, kDefault, KrigingRoad::stored_matrix},
    {"iterative_beyond_budget", SolverRoad::iterative, 17000, kNodes256, kDefault, KrigingRoad::convolution},
    {"convolution_asked", SolverRoad::convolution, 5, kNodes256, kDefault, KrigingRoad::convolution},
    {"budget_holds_10", SolverRoad::automatic, 10, kNodes256, kTiny, KrigingRoad::stored_matrix},
    {"budget_refuses_11", SolverRoad::automatic, 11, kNodes256, kTiny, KrigingRoad::convolution},
};

class RoadChoice : public ::testing::TestWithParam<RoadCase> {};

TEST_P(RoadChoice, TakesTheRoadTheRuleSays) {
    const RoadCase &c = GetParam();
    EXPECT_EQ(zorvel::choose_road(c.asked, c.n, c.nodes, c.limits), c.taken);
}

INSTANTIATE_TEST_SUITE_P(Table, RoadChoice, ::testing::ValuesIn(kRoadCases),
                         [](const auto &info) { return info.param.name; });

struct CreatedCase {
    const char *name;
    int cells[3];
    std::size_t n;
    KrigingRoad taken;
};

const CreatedCase kCreatedCases[] = {
    {"few_data_dense", {64, 64, 32}, 5, KrigingRoad::dense},
    {"beyond_the_dense_factor_stored", {96, 96, 32}, 2100, KrigingRoad::stored_matrix},
    {"small_grid_convolution", {24, 24, 8}, 2100, KrigingRoad::convolution},
};

class CreatedRoad : public ::testing::TestWithParam<CreatedCase> {};

// A conditioning asked for the automatic road takes the rule's, and reports
// the dense or the iterative road through the interface.
TEST_P(CreatedRoad, IsTheRulesRoad) {
    const CreatedCase &c = GetParam();
    Handles h;
    make_exact_plan(h, c.cells, 8, 4, 2);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<double> points = random_cells(c.n, 3, c.cells);
    zorvel_conditioning *conditioning = nullptr;
    ASSERT_EQ(zorvel_conditioning_create(h.plan, points.data(), c.n, &conditioning), ZORVEL_OK)
        << zorvel_last_error();
    EXPECT_EQ(conditioning->conditioning->road(), c.taken);
    EXPECT_EQ(zorvel_conditioning_solver(conditioning),
              c.taken == KrigingRoad::dense ? ZORVEL_SOLVER_DENSE : ZORVEL_SOLVER_ITERATIVE);
    zorvel_conditioning_destroy(conditioning);
}

INSTANTIATE_TEST_SUITE_P(Table, CreatedRoad, ::testing::ValuesIn(kCreatedCases),
                         [](const auto &info) { return info.param.name; });

}  // namespace
