// The conditioning options of the zorvel_ interface: the ensemble draw is the
// sequence of draws each conditioned, the road is the one asked for, the
// iterative road's variance field needs realisations, bad options are refused
// naming the option, and nothing is written on failure.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "structure_builder.h"
#include "zorvel/zorvel.h"

namespace {

using zorvel_test::structure;

struct Handles : zorvel_test::PlanHandles {
    zorvel_conditioning *conditioning = nullptr;
    ~Handles() { zorvel_conditioning_destroy(conditioning); }
};

const int kCells[3] = {20, 16, 6};
const double kSpacing[3] = {1.0, 1.0, 1.0};
const std::vector<double> kPoints = {0.5, 0.5, 0.5, 7.2, 3.1, 2.9, 19.9, 15.9, 5.9, 10.0, 8.0, 3.0, 10.4, 8.2, 3.5};
const std::vector<double> kValues = {1.0, -0.5, 0.3, 2.0, 1.0};  // the last two share a cell

void make_plan(Handles &h) {
    const zorvel_structure s = structure(1, 1.0, 8, 6, 4);
    ASSERT_EQ(zorvel_model_create(&s, 1, &h.model), ZORVEL_OK);
    zorvel_options options;
    zorvel_options_init(&options);
    options.threads = 2;
    ASSERT_EQ(zorvel_plan_create(h.model, kCells, kSpacing, &options, &h.plan), ZORVEL_OK) << zorvel_last_error();
}

zorvel_conditioning_options options_for(int solver, int method) {
    zorvel_conditioning_options o;
    zorvel_conditioning_options_init(&o);
    o.solver = solver;
    o.method = method;
    return o;
}

class Roads : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Three realisations of one draw call equal three draws of the same stream,
// each conditioned with apply; both honour every exact datum.
TEST_P(Roads, EnsembleDrawIsTheSequenceOfConditionedDraws) {
    const auto [solver, method] = GetParam();
    Handles h;
    make_plan(h);
    const zorvel_conditioning_options o = options_for(solver, method);
    ASSERT_EQ(zorvel_conditioning_create_with(h.plan, kPoints.data(), kValues.size(), &o, &h.conditioning), ZORVEL_OK)
        << zorvel_last_error();
    EXPECT_EQ(zorvel_conditioning_solver(h.conditioning),
              solver == ZORVEL_SOLVER_DENSE ? ZORVEL_SOLVER_DENSE : ZORVEL_SOLVER_ITERATIVE);
    const std::size_t cells = zorvel_plan_cells(h.plan);
    std::vector<double> stack(3 * cells), one(cells);
    ASSERT_EQ(zorvel_noise_create(5, &h.noise), ZORVEL_OK);
    ASSERT_EQ(zorvel_conditioning_draw(h.conditioning, kValues.data(), h.noise, 3, stack.data()), ZORVEL_OK)
        << zorvel_last_error();
    zorvel_noise *again = nullptr;
    ASSERT_EQ(zorvel_noise_create(5, &again), ZORVEL_OK);
    for (int r = 0; r < 3; ++r) {
        ASSERT_EQ(zorvel_plan_draw(h.plan, again, one.data()), ZORVEL_OK);
        ASSERT_EQ(zorvel_conditioning_apply(h.conditioning, kValues.data(), one.data(), one.data()), ZORVEL_OK);
        for (std::size_t i = 0; i < cells; ++i) ASSERT_EQ(stack[r * cells + i], one[i]) << r << " " << i;
        EXPECT_NEAR(one[0], kValues[0], 1e-8);
        EXPECT_NEAR(one[10 + 20 * (8 + 16 * 3)], 0.5 * (kValues[3] + kValues[4]), 1e-8);
    }
    zorvel_noise_destroy(again);
}

INSTANTIATE_TEST_SUITE_P(Table, Roads,
                         ::testing::Combine(::testing::Values(ZORVEL_SOLVER_DENSE, ZORVEL_SOLVER_ITERATIVE,
                                                              ZORVEL_SOLVER_CONVOLUTION),
                                            ::testing::Values(ZORVEL_KRIGING_SIMPLE, ZORVEL_KRIGING_ORDINARY)));

TEST(KrigingVariance, TheIterativeRoadEstimatesTheFieldOnlyFromRealisations) {
    Handles h;
    make_plan(h);
    const zorvel_conditioning_options o = options_for(ZORVEL_SOLVER_ITERATIVE, ZORVEL_KRIGING_SIMPLE);
    ASSERT_EQ(zorvel_conditioning_create_with(h.plan, kPoints.data(), kValues.size(), &o, &h.conditioning), ZORVEL_OK);
    std::vector<double> variance(zorvel_plan_cells(h.plan), -1.0);
    int exact = -1;
    EXPECT_EQ(zorvel_conditioning_variance_field(h.conditioning, nullptr, 10, variance.data(), &exact),
              ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("at least 2 realisations"), std::string::npos);
    EXPECT_EQ(exact, -1);
    ASSERT_EQ(zorvel_noise_create(1, &h.noise), ZORVEL_OK);
    ASSERT_EQ(zorvel_conditioning_variance_field(h.conditioning, h.noise, 4, variance.data(), &exact), ZORVEL_OK);
    EXPECT_EQ(exact, 0);
    EXPECT_NEAR(variance[0], 0.0, 1e-12);  // a datum's cell
    // A point outside the grid is refused, naming it, and nothing is written.
    const double outside[3] = {20.0, 1.0, 1.0};
    double at = -1.0;
    EXPECT_EQ(zorvel_conditioning_variance_at(h.conditioning, outside, 1, &at), ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("point 1 at (20, 1, 1) lies outside the grid"), std::string::npos);
    EXPECT_EQ(at, -1.0);
}

struct BadOption {
    const char *name;
    void (*spoil)(zorvel_conditioning_options &);
    const char *mentions;
};

const BadOption kBadOptions[] = {
    {"method", [](zorvel_conditioning_options &o) { o.method = 7; }, "kriging method 7"},
    {"solver", [](zorvel_conditioning_options &o) { o.solver = -1; }, "solver -1"},
    {"tolerance", [](zorvel_conditioning_options &o) { o.tolerance = 0.0; }, "tolerance"},
    {"tolerance_nan", [](zorvel_conditioning_options &o) { o.tolerance = NAN; }, "tolerance"},
    {"neighbours", [](zorvel_conditioning_options &o) { o.neighbours = -3; }, "neighbours -3"},
    {"iterations", [](zorvel_conditioning_options &o) { o.max_iterations = -1; }, "iteration limit"},
    {"training", [](zorvel_conditioning_options &o) { o.training_solves = 101; }, "training solves 101"},
};

class BadOptions : public ::testing::TestWithParam<BadOption> {};

TEST_P(BadOptions, AreRefusedNamingTheOption) {
    Handles h;
    make_plan(h);
    zorvel_conditioning_options o;
    zorvel_conditioning_options_init(&o);
    GetParam().spoil(o);
    EXPECT_EQ(zorvel_conditioning_create_with(h.plan, kPoints.data(), kValues.size(), &o, &h.conditioning),
              ZORVEL_ERR_INPUT);
    EXPECT_EQ(h.conditioning, nullptr);
    EXPECT_NE(std::string(zorvel_last_error()).find(GetParam().mentions), std::string::npos) << zorvel_last_error();
}

INSTANTIATE_TEST_SUITE_P(Table, BadOptions, ::testing::ValuesIn(kBadOptions),
                         [](const auto &info) { return info.param.name; });

// Training solves in the set-up keep their conjugate directions, and every
// later solve starts from them and is deflated by them: the kriged field and a
// conditioned realisation are those of the cold solves to the tolerance. With
// four data cells the kept space may be the whole space (the start alone then
// solves the system); with 60 it is a part of it.
class Training : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Training, DeflatedSolvesGiveTheColdSolvesFields) {
    const auto [count, method] = GetParam();
    std::vector<double> points = kPoints, values = kValues;
    for (int d = 0; d < count - 5; ++d) {  // further data on a fixed lattice of distinct cells
        points.insert(points.end(), {1.5 + (7 * d) % 19, 1.5 + (5 * d) % 14, 0.5 + d % 6});
        values.push_back(std::sin(0.7 * d));
    }
    Handles h;
    make_plan(h);
    const std::size_t cells = zorvel_plan_cells(h.plan);
    std::vector<std::vector<double>> kriged(2, std::vector<double>(cells)), conditioned = kriged;
    std::vector<double> field(cells);
    ASSERT_EQ(zorvel_noise_create(3, &h.noise), ZORVEL_OK);
    ASSERT_EQ(zorvel_plan_draw(h.plan, h.noise, field.data()), ZORVEL_OK);
    for (int trained = 0; trained < 2; ++trained) {
        zorvel_conditioning_options o = options_for(ZORVEL_SOLVER_ITERATIVE, method);
        o.training_solves = trained ? 2 : 0;
        o.neighbours = 0;  // Jacobi: many iterations, so many kept directions
        zorvel_conditioning *c = nullptr;
        ASSERT_EQ(zorvel_conditioning_create_with(h.plan, points.data(), values.size(), &o, &c), ZORVEL_OK)
            << zorvel_last_error();
        ASSERT_EQ(zorvel_conditioning_krige(c, values.data(), kriged[trained].data()), ZORVEL_OK);
        ASSERT_EQ(zorvel_conditioning_apply(c, values.data(), field.data(), conditioned[trained].data()), ZORVEL_OK);
        zorvel_conditioning_destroy(c);
    }
    for (std::size_t i = 0; i < cells; ++i) {
        ASSERT_NEAR(kriged[1][i], kriged[0][i], 1e-8) << i;
        ASSERT_NEAR(conditioned[1][i], conditioned[0][i], 1e-8) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Training,
                         ::testing::Combine(::testing::Values(5, 60),
                                            ::testing::Values(ZORVEL_KRIGING_SIMPLE, ZORVEL_KRIGING_ORDINARY)));

// An iteration limit too low to converge is a failure, not a field.
TEST(IterativeRoad, NotConvergingIsAFailure) {
    Handles h;
    make_plan(h);
    zorvel_conditioning_options o = options_for(ZORVEL_SOLVER_ITERATIVE, ZORVEL_KRIGING_SIMPLE);
    o.max_iterations = 1;
    o.neighbours = 0;
    ASSERT_EQ(zorvel_conditioning_create_with(h.plan, kPoints.data(), kValues.size(), &o, &h.conditioning), ZORVEL_OK);
    std::vector<double> kriged(zorvel_plan_cells(h.plan), 7.0);
    EXPECT_EQ(zorvel_conditioning_krige(h.conditioning, kValues.data(), kriged.data()), ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("did not converge in 1 iterations"), std::string::npos)
        << zorvel_last_error();
    EXPECT_EQ(kriged[0], 7.0);
}

}  // namespace
