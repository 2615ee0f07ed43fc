// The kriging system's products with the data covariance, whose transforms
// skip the rows and planes that hold no data: equal to the full convolution of
// the engine to rounding, at the data and (when asked) on every cell, whatever
// the work array held before; the same bits for any thread count, for the
// products and for the iterative road's fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "conditioning/covariance_operator.h"
#include "conditioning/data_points.h"
#include "handles/handles.h"
#include "structure_builder.h"
#include "zorvel/zorvel.h"

namespace {

using zorvel_test::structure;

struct Case {
    const char *name;
    int cells[3];
    int padding;
};

// Exact padding extends every axis, compact padding keeps it where the field
// allows; the slab has one plane (no transform along z with compact padding).
const Case kCases[] = {
    {"exact", {12, 18, 7}, ZORVEL_PADDING_EXACT},
    {"compact", {12, 18, 7}, ZORVEL_PADDING_COMPACT},
    {"compact_slab", {20, 14, 1}, ZORVEL_PADDING_COMPACT},
    {"exact_slab", {20, 14, 1}, ZORVEL_PADDING_EXACT},
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

struct Handles : zorvel_test::PlanHandles {};

bool make_plan(const Case &c, int threads, Handles &h) {
    if (!zorvel::fftw_built_in()) return false;
    const zorvel_structure s = structure(1, 1.0, 6, 5, 3);
    EXPECT_EQ(zorvel_model_create(&s, 1, &h.model), ZORVEL_OK);
    zorvel_options options;
    zorvel_options_init(&options);
    options.padding = c.padding;
    options.transform = ZORVEL_TRANSFORM_FFTW;
    options.threads = threads;
    const double spacing[3] = {1, 1, 1};
    EXPECT_EQ(zorvel_plan_create(h.model, c.cells, spacing, &options, &h.plan), ZORVEL_OK) << zorvel_last_error();
    return h.plan != nullptr;
}

// Cell centres in the rows that test the pruning: the field's corners and
// edges, a run of eleven neighbouring rows of one plane (pieces of 8, 2 and 1
// rows), several cells of one row, and a lone row in the last plane.
std::vector<double> data_points(const Case &c) {
    const int nx = c.cells[0], ny = c.cells[1], nz = c.cells[2];
    std::vector<std::vector<int>> cells = {{0, 0, 0}, {nx - 1, ny - 1, nz - 1}, {nx - 1, 0, nz - 1},
                                           {0, ny - 1, 0}, {3, 5, nz / 2}, {7, 5, nz / 2}, {nx - 1, 5, nz / 2}};
    for (int b = 2; b < 13 && b < ny; ++b) cells.push_back({(5 * b) % nx, b, 0});
    std::vector<double> points;
    for (const auto &cell : cells)
        for (int axis = 0; axis < 3; ++axis) points.push_back(cell[axis] + 0.5);
    return points;
}

// Every node of the extended grid to NaN: a node the products read without
// clearing it first spoils the result.
void poison(zorvel::Plan &plan) {
    const int *n = plan.extended();
    for (int c = 0; c < n[2]; ++c)
        for (int b = 0; b < n[1]; ++b)
            for (int a = 0; a < n[0]; ++a) *plan.products().node(a, b, c) = std::numeric_limits<double>::quiet_NaN();
}

struct Products {
    std::vector<double> at_data, field;
};

// The full convolution of the engine, node by node.
Products full_products(zorvel::Plan &plan, const zorvel::DataPoints &data, const std::vector<double> &v) {
    zorvel::KrigingProducts &engine = plan.products();
    engine.clear(plan.settings().threads);
    for (std::size_t s = 0; s < data.cells(); ++s) *engine.node(data.cell(s).a, data.cell(s).b, data.cell(s).c) = v[s];
    engine.apply_covariance(plan.settings().threads);
    Products p;
    for (std::size_t s = 0; s < data.cells(); ++s) p.at_data.push_back(engine.row(data.cell(s).b, data.cell(s).c)[data.cell(s).a]);
    const grid_mod &grid = plan.grid();
    for (int c = 0; c < grid.NZ; ++c)
        for (int b = 0; b < grid.NY; ++b)
            for (int a = 0; a < grid.NX; ++a) p.field.push_back(engine.row(b, c)[a]);
    return p;
}

// The operator's products: K v at the data, then the spread on every cell,
// each from a poisoned work array.
Products operator_products(zorvel::Plan &plan, const zorvel::DataPoints &data, const std::vector<double> &v) {
    zorvel::CovarianceOperator op(plan, data, std::vector<double>(data.cells(), 0.0));
    Products p;
    p.at_data.resize(data.cells());
    p.field.resize(plan.cells());
    poison(plan);
    op.apply(v.data(), p.at_data.data());
    poison(plan);
    op.spread(v.data());
    op.write_field(0.0, nullptr, p.field.data());
    return p;
}

void expect_near_relative(const std::vector<double> &got, const std::vector<double> &want, const char *what) {
    ASSERT_EQ(got.size(), want.size());
    double largest = 0;
    for (double w : want) largest = std::max(largest, std::fabs(w));
    ASSERT_GT(largest, 0.0);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-12 * largest) << what << " " << i;
}

class SparseProducts : public ::testing::TestWithParam<Case> {};

// With chunks small enough that every stage is split, the products equal the
// full convolution to rounding, and 1 and 3 threads give the same bits.
TEST_P(SparseProducts, EqualTheFullConvolutionAndDoNotDependOnTheThreadCount) {
    const Case &c = GetParam();
    const zorvel::ChunkLimitForTests small_chunks(256);
    std::vector<Products> by_threads;
    for (int threads : {1, 3}) {
        Handles h;
        if (!make_plan(c, threads, h)) GTEST_SKIP() << "FFTW not in this build";
        zorvel::Plan &plan = *h.plan->plan;
        const std::vector<double> points = data_points(c);
        zorvel::DataPoints data;
        ASSERT_EQ(zorvel::DataPoints::place(plan.grid(), points.data(), points.size() / 3, data), ZORVEL_OK);
        std::vector<double> v(data.cells());
        for (std::size_t s = 0; s < v.size(); ++s) v[s] = std::sin(1.0 + 2.3 * s);
        const Products got = operator_products(plan, data, v), want = full_products(plan, data, v);
        expect_near_relative(got.at_data, want.at_data, "at datum");
        expect_near_relative(got.field, want.field, "at cell");
        by_threads.push_back(got);
    }
    for (const auto &got : {&Products::at_data, &Products::field}) {
        const std::vector<double> &one = by_threads[0].*got, &three = by_threads[1].*got;
        EXPECT_EQ(0, std::memcmp(one.data(), three.data(), one.size() * sizeof(double)));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SparseProducts, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The iterative road, whose every product is a sparse one, gives the same
// kriged field and conditioned realisation with 1 and 3 threads.
TEST(IterativeRoad, SameBitsForAnyThreadCount) {
    const Case c{"exact", {24, 20, 10}, ZORVEL_PADDING_EXACT};
    const zorvel::ChunkLimitForTests small_chunks(256);
    std::vector<double> points, values;
    for (int d = 0; d < 300; ++d) {  // distinct cells on a lattice, some rows holding several
        points.insert(points.end(), {0.5 + (7 * d) % 24, 0.5 + (3 * d) % 20, 0.5 + (d / 30) % 10});
        values.push_back(std::sin(0.37 * d));
    }
    std::vector<std::vector<double>> results;
    for (int threads : {1, 3}) {
        Handles h;
        if (!make_plan(c, threads, h)) GTEST_SKIP() << "FFTW not in this build";
        zorvel_conditioning_options o;
        zorvel_conditioning_options_init(&o);
        o.solver = ZORVEL_SOLVER_ITERATIVE;
        zorvel_conditioning *conditioning = nullptr;
        ASSERT_EQ(zorvel_conditioning_create_with(h.plan, points.data(), values.size(), &o, &conditioning), ZORVEL_OK)
            << zorvel_last_error();
        std::vector<double> kriged(zorvel_plan_cells(h.plan)), field(kriged.size());
        ASSERT_EQ(zorvel_noise_create(7, &h.noise), ZORVEL_OK);
        ASSERT_EQ(zorvel_plan_draw(h.plan, h.noise, field.data()), ZORVEL_OK);
        EXPECT_EQ(zorvel_conditioning_krige(conditioning, values.data(), kriged.data()), ZORVEL_OK);
        EXPECT_EQ(zorvel_conditioning_apply(conditioning, values.data(), field.data(), field.data()), ZORVEL_OK);
        zorvel_conditioning_destroy(conditioning);
        kriged.insert(kriged.end(), field.begin(), field.end());
        results.push_back(kriged);
    }
    EXPECT_EQ(0, std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)));
}

}  // namespace
