// Conditioning on measured values: every datum honoured, the kriging against a
// dense kriging computed here from a direct DFT of the covariance grid, the
// statistics of conditional realisations, the same bits for any thread count,
// and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "conditioning/lag_covariance.h"
#include "handles/handles.h"
#include "geostat.h"
#include "structure_builder.h"
#include "base/settings.h"
#include "zorvel/zorvel.h"

namespace {

using zorvel_test::structure;

const double kC = std::cos(M_PI / 6), kS = std::sin(M_PI / 6);

struct Case {
    const char *name;
    int cells[3];
    double spacing[3];
    std::vector<zorvel_structure> structures;
};

const Case kCases[] = {
    {"aligned_exponential", {12, 10, 6}, {1, 1, 1}, {structure(1, 1.0, 6, 4, 3)}},
    {"rotated_odd_cells", {9, 7, 5}, {1.0, 0.5, 2.0}, {structure(1, 0.7, 8, 3, 2, {kC, kS, 0}, {-kS, kC, 0})}},
    {"nested_gaussian_spherical", {16, 8, 4}, {1, 1, 0.4}, {structure(2, 0.6, 5, 5, 2), structure(3, 0.4, 9, 3, 3)}},
    {"slab", {20, 14, 1}, {1, 1, 1}, {structure(1, 2.0, 5, 5, 5)}},
};

struct Setup {
    int padding;
    int transform;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }
void PrintTo(const Setup &s, std::ostream *out) { *out << "padding " << s.padding << ", transform " << s.transform; }

// The plan's handles and its conditioning, released before them.
struct Handles : zorvel_test::PlanHandles {
    zorvel_conditioning *conditioning = nullptr;
    ~Handles() { zorvel_conditioning_destroy(conditioning); }
};

// A plan, or false (test skipped) when this build lacks the padding or transform.
bool make_plan(const Case &c, Setup setup, int threads, Handles &h) {
    if (setup.transform == ZORVEL_TRANSFORM_FFTW && !zorvel::fftw_built_in()) return false;
    EXPECT_EQ(zorvel_model_create(c.structures.data(), static_cast<int>(c.structures.size()), &h.model), ZORVEL_OK);
    zorvel_options options;
    zorvel_options_init(&options);
    options.padding = setup.padding;
    options.transform = setup.transform;
    options.threads = threads;
    const zorvel_status status = zorvel_plan_create(h.model, c.cells, c.spacing, &options, &h.plan);
    if (status != ZORVEL_OK && std::string(zorvel_last_error()).find("not available") != std::string::npos)
        return false;
    EXPECT_EQ(status, ZORVEL_OK) << zorvel_last_error();
    return status == ZORVEL_OK;
}

struct Data {
    std::vector<double> points, values;
    std::size_t count() const { return values.size(); }
};

// `count` data at random points of the grid (seeded), values of the field's
// spread; the last one shares the cell of the first.
Data random_data(const Case &c, std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> value(0.0, 1.0);
    Data d;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        for (int axis = 0; axis < 3; ++axis) d.points.push_back(unit(engine) * c.cells[axis] * c.spacing[axis]);
        d.values.push_back(value(engine));
    }
    for (int axis = 0; axis < 3; ++axis) d.points.push_back(std::floor(d.points[axis] / c.spacing[axis]) * c.spacing[axis]);
    d.values.push_back(value(engine));
    return d;
}

std::size_t cell_of(const Case &c, const double *p) {
    std::size_t index = 0;
    for (int axis = 2; axis >= 0; --axis)
        index = index * c.cells[axis] + static_cast<std::size_t>(std::floor(p[axis] / c.spacing[axis]));
    return index;
}

double sill(const Case &c) {
    double s = 0;
    for (const auto &st : c.structures) s += st.weight;
    return s;
}

class Honouring : public ::testing::TestWithParam<std::tuple<Case, Setup>> {};

// Both the kriged field and a conditioned realisation take each cell's datum
// (the mean of the data in a merged cell) to within 1e-10 of the field's spread.
TEST_P(Honouring, EveryDatumIsHonouredAndMergedDataAveraged) {
    const auto &[c, setup] = GetParam();
    Handles h;
    if (!make_plan(c, setup, 2, h)) GTEST_SKIP() << "padding or transform not in this build";
    const Data d = random_data(c, 12, 7);
    ASSERT_EQ(zorvel_conditioning_create(h.plan, d.points.data(), d.count(), &h.conditioning), ZORVEL_OK)
        << zorvel_last_error();
    EXPECT_EQ(zorvel_conditioning_count(h.conditioning), d.count());
    EXPECT_GE(zorvel_conditioning_merged(h.conditioning), 1u);
    EXPECT_EQ(zorvel_conditioning_cells(h.conditioning) + zorvel_conditioning_merged(h.conditioning), d.count());

    const std::size_t cells = zorvel_plan_cells(h.plan);
    std::vector<double> kriged(cells), field(cells);
    ASSERT_EQ(zorvel_conditioning_krige(h.conditioning, d.values.data(), kriged.data()), ZORVEL_OK);
    ASSERT_EQ(zorvel_noise_create(11, &h.noise), ZORVEL_OK);
    ASSERT_EQ(zorvel_plan_draw(h.plan, h.noise, field.data()), ZORVEL_OK);
    std::vector<double> conditioned = field;  // conditioned in place
    ASSERT_EQ(zorvel_conditioning_apply(h.conditioning, d.values.data(), conditioned.data(), conditioned.data()),
              ZORVEL_OK)
        << zorvel_last_error();

    const double tolerance = 1e-10 * std::sqrt(sill(c));
    for (std::size_t i = 0; i < d.count(); ++i) {
        const std::size_t cell = cell_of(c, &d.points[3 * i]);
        double sum = 0;
        int in_cell = 0;
        for (std::size_t j = 0; j < d.count(); ++j)
            if (cell_of(c, &d.points[3 * j]) == cell) sum += d.values[j], ++in_cell;
        EXPECT_NEAR(kriged[cell], sum / in_cell, tolerance) << "datum " << i;
        EXPECT_NEAR(conditioned[cell], sum / in_cell, tolerance) << "datum " << i;
    }
}

std::string setup_name(Setup s) {
    return std::string(s.padding == ZORVEL_PADDING_EXACT ? "exact" : "compact") +
           (s.transform == ZORVEL_TRANSFORM_FFTW ? "_fftw" : "_reference");
}

const Setup kSetups[] = {{ZORVEL_PADDING_COMPACT, ZORVEL_TRANSFORM_FFTW},
                         {ZORVEL_PADDING_COMPACT, ZORVEL_TRANSFORM_REFERENCE},
                         {ZORVEL_PADDING_EXACT, ZORVEL_TRANSFORM_FFTW},
                         {ZORVEL_PADDING_EXACT, ZORVEL_TRANSFORM_REFERENCE}};

INSTANTIATE_TEST_SUITE_P(Cases, Honouring, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kSetups)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + setup_name(std::get<1>(info.param));
                         });

// ---- an independent dense kriging -----------------------------------------

// C_eff on the extended grid from a direct DFT sum: S(k) = Re sum_x C(x)
// e^{-2 pi i k.x/n} of the covariance grid, S_eff = |S| (compact) or max(S, 0)
// (exact), C_eff(l) = (1/ntot) sum_k S_eff(k) cos(2 pi k.l/n).
std::vector<double> direct_effective_covariance(const zorvel_model *model, const Case &c, const int n[3], int padding) {
    const std::size_t ntot = std::size_t(n[0]) * n[1] * n[2];
    std::vector<double> grid(ntot + 1);
    grid_mod mesh{c.cells[0], c.cells[1], c.cells[2], c.spacing[0], c.spacing[1], c.spacing[2], 0, 0, 0};
    int dims[3] = {n[0], n[1], n[2]};
    covariance(grid.data(), model->model->record(), mesh, dims);
    auto phase = [&](std::size_t k, std::size_t x) {
        const std::size_t k0 = k % n[0], k1 = k / n[0] % n[1], k2 = k / n[0] / n[1];
        const std::size_t x0 = x % n[0], x1 = x / n[0] % n[1], x2 = x / n[0] / n[1];
        return 2 * M_PI * (double(k0 * x0 % n[0]) / n[0] + double(k1 * x1 % n[1]) / n[1] + double(k2 * x2 % n[2]) / n[2]);
    };
    std::vector<double> spectrum(ntot);
    for (std::size_t k = 0; k < ntot; ++k) {
        double s = 0;
        for (std::size_t x = 0; x < ntot; ++x) s += grid[1 + x] * std::cos(phase(k, x));
        spectrum[k] = padding == ZORVEL_PADDING_COMPACT ? std::fabs(s) : std::max(s, 0.0);
    }
    std::vector<double> effective(ntot);
    for (std::size_t l = 0; l < ntot; ++l) {
        double s = 0;
        for (std::size_t k = 0; k < ntot; ++k) s += spectrum[k] * std::cos(phase(k, l));
        effective[l] = s / ntot;
    }
    return effective;
}

// Gaussian elimination with partial pivoting, a x = b.
std::vector<double> solve_dense(std::vector<std::vector<double>> a, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
        std::swap(a[k], a[p]);
        std::swap(b[k], b[p]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            for (std::size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    for (std::size_t k = n; k-- > 0;) {
        double s = b[k];
        for (std::size_t j = k + 1; j < n; ++j) s -= a[k][j] * x[j];
        x[k] = s / a[k][k];
    }
    return x;
}

class DirectKriging : public ::testing::TestWithParam<Setup> {};

// A rotated anisotropic model on a small grid with data spread so that lags
// run both ways along every axis: the weights (ordered by cell, x fastest) and
// the kriged field on every cell against the dense kriging computed here.
TEST_P(DirectKriging, WeightsAndKrigedFieldEqualDenseKrigingWithTheFieldsOwnCovariance) {
    const Case c{"rotated", {7, 6, 4}, {1.0, 1.5, 1.0}, {structure(1, 1.3, 6, 3, 2, {kC, 0, kS}, {0, 1, 0})}};
    Handles h;
    if (!make_plan(c, GetParam(), 1, h)) GTEST_SKIP() << "padding or transform not in this build";
    // Cells (a, b, c) in field order; lags with negative dx, dy and dz.
    const int cells[][3] = {{5, 0, 0}, {1, 2, 0}, {6, 5, 1}, {0, 1, 2}, {3, 4, 2}, {2, 0, 3}, {6, 3, 3}};
    Data d;
    for (const auto &cell : cells) {
        for (int axis = 0; axis < 3; ++axis) d.points.push_back((cell[axis] + 0.5) * c.spacing[axis]);
        d.values.push_back(std::sin(1.0 + d.values.size()));
    }
    ASSERT_EQ(zorvel_conditioning_create(h.plan, d.points.data(), d.count(), &h.conditioning), ZORVEL_OK)
        << zorvel_last_error();

    int n[3];
    zorvel_plan_extended(h.plan, n);
    const std::vector<double> effective = direct_effective_covariance(h.model, c, n, GetParam().padding);
    auto c_eff = [&](const int *x, const int *y) {
        std::size_t index = 0;
        for (int axis = 2; axis >= 0; --axis) index = index * n[axis] + ((x[axis] - y[axis]) % n[axis] + n[axis]) % n[axis];
        return effective[index];
    };
    const std::size_t m = d.count();
    std::vector<std::vector<double>> k(m, std::vector<double>(m));
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) k[i][j] = c_eff(cells[i], cells[j]);
    const std::vector<double> expected_weights = solve_dense(k, d.values);

    std::vector<double> weights;
    ASSERT_EQ(h.conditioning->conditioning->weights(d.values.data(), nullptr, weights), ZORVEL_OK);
    ASSERT_EQ(weights.size(), m);
    double largest_weight = 0;
    for (double w : expected_weights) largest_weight = std::max(largest_weight, std::fabs(w));
    for (std::size_t i = 0; i < m; ++i) EXPECT_NEAR(weights[i], expected_weights[i], 1e-11 * largest_weight) << i;

    std::vector<double> kriged(zorvel_plan_cells(h.plan));
    ASSERT_EQ(zorvel_conditioning_krige(h.conditioning, d.values.data(), kriged.data()), ZORVEL_OK);
    for (int z = 0; z < c.cells[2]; ++z)
        for (int y = 0; y < c.cells[1]; ++y)
            for (int x = 0; x < c.cells[0]; ++x) {
                const int at[3] = {x, y, z};
                double expected = 0;
                for (std::size_t i = 0; i < m; ++i) expected += expected_weights[i] * c_eff(at, cells[i]);
                EXPECT_NEAR(kriged[x + c.cells[0] * (y + c.cells[1] * z)], expected, 1e-11) << x << " " << y << " " << z;
            }
}

// The table of C_eff against the direct DFT at every lag between two cells.
void check_lag_table(const Case &c, Setup setup) {
    SCOPED_TRACE(c.name);
    Handles h;
    if (!make_plan(c, setup, 1, h)) GTEST_SKIP() << "padding or transform not in this build";
    zorvel::LagCovariance table;
    ASSERT_EQ(zorvel::LagCovariance::build(*h.plan->plan, table), ZORVEL_OK) << zorvel_last_error();
    int n[3];
    zorvel_plan_extended(h.plan, n);
    const std::vector<double> effective = direct_effective_covariance(h.model, c, n, setup.padding);
    for (int dz = 1 - c.cells[2]; dz < c.cells[2]; ++dz)
        for (int dy = 1 - c.cells[1]; dy < c.cells[1]; ++dy)
            for (int dx = 1 - c.cells[0]; dx < c.cells[0]; ++dx) {
                const int lag[3] = {dx, dy, dz};
                std::size_t index = 0;
                for (int axis = 2; axis >= 0; --axis) index = index * n[axis] + (lag[axis] + n[axis]) % n[axis];
                EXPECT_NEAR(table.at(dx, dy, dz), effective[index], 1e-12) << dx << " " << dy << " " << dz;
            }
}

// The preconditioner's table of C_eff holds every lag between two cells of
// the field, those read at their opposite (z in the far half of the extended
// grid) included. The small grid's lags all lie in the table's box of short
// lags; the long one's run beyond it, into the table of the whole grid.
TEST_P(DirectKriging, LagTableHoldsTheFieldsOwnCovarianceAtEveryLag) {
    const Case cases[] = {
        {"rotated", {7, 6, 4}, {1.0, 1.5, 1.0}, {structure(1, 1.3, 6, 3, 2, {kC, 0, kS}, {0, 1, 0})}},
        {"long", {28, 1, 27}, {1.0, 1.0, 1.0}, {structure(1, 0.8, 3, 2, 2, {kC, 0, kS}, {0, 1, 0})}},
    };
    for (const Case &c : cases) check_lag_table(c, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Setups, DirectKriging, ::testing::ValuesIn(kSetups),
                         [](const auto &info) { return setup_name(info.param); });

// ---- statistics of conditional realisations --------------------------------

// 400 conditional realisations of a 40 x 40 x 2 grid (exponential, 12 cells)
// with three data. With R realisations the mean at a cell has standard error
// s / sqrt(R), s the sample standard deviation there; E[z_c] = kriged, since
// E[z] = 0 and the conditioning is linear in z. A sample variance v of R
// Gaussian values has standard error v sqrt(2 / (R - 1)).
TEST(ConditionalRealisations, MeanHonoursDataAndTendsToZeroFarAwayAndVarianceFallsNearData) {
    const Case c{"stats", {40, 40, 2}, {1, 1, 1}, {structure(1, 1.0, 12, 12, 12)}};
    Handles h;
    if (!make_plan(c, {ZORVEL_PADDING_COMPACT, ZORVEL_TRANSFORM_DEFAULT}, 2, h)) GTEST_SKIP();
    const int data_cells[][3] = {{4, 4, 1}, {8, 5, 1}, {5, 9, 0}};
    Data d;
    for (const auto &cell : data_cells) {
        for (int axis = 0; axis < 3; ++axis) d.points.push_back(cell[axis] + 0.5);
        d.values.push_back(1.5 - 0.5 * d.values.size());
    }
    ASSERT_EQ(zorvel_conditioning_create(h.plan, d.points.data(), d.count(), &h.conditioning), ZORVEL_OK);
    const std::size_t cells = zorvel_plan_cells(h.plan);
    auto index = [&](int x, int y, int z) { return std::size_t(x + 40 * (y + 40 * z)); };
    const std::size_t at[3] = {index(4, 4, 1), index(5, 4, 1), index(26, 26, 0)};  // datum, near, far
    std::vector<double> kriged(cells);
    ASSERT_EQ(zorvel_conditioning_krige(h.conditioning, d.values.data(), kriged.data()), ZORVEL_OK);
    ASSERT_LT(std::fabs(kriged[at[2]]), 0.01);  // far from every datum and its periodic images

    const int R = 400;
    ASSERT_EQ(zorvel_noise_create(2024, &h.noise), ZORVEL_OK);
    std::vector<double> field(cells), conditioned(cells);
    double sum[3] = {0, 0, 0}, square[3] = {0, 0, 0}, free_sum = 0, free_square = 0;
    for (int r = 0; r < R; ++r) {
        ASSERT_EQ(zorvel_plan_draw(h.plan, h.noise, field.data()), ZORVEL_OK);
        ASSERT_EQ(zorvel_conditioning_apply(h.conditioning, d.values.data(), field.data(), conditioned.data()), ZORVEL_OK);
        for (int p = 0; p < 3; ++p) sum[p] += conditioned[at[p]], square[p] += conditioned[at[p]] * conditioned[at[p]];
        free_sum += field[at[1]], free_square += field[at[1]] * field[at[1]];
    }
    auto variance = [&](double s, double q) { return (q - s * s / R) / (R - 1); };
    EXPECT_NEAR(sum[0] / R, d.values[0], 1e-10);
    EXPECT_LT(variance(sum[0], square[0]), 1e-20);
    // Four standard errors: a false failure about once in 16 000 runs.
    const double far_error = std::sqrt(variance(sum[2], square[2]) / R);
    EXPECT_NEAR(sum[2] / R, kriged[at[2]], 4 * far_error);
    EXPECT_NEAR(sum[2] / R, 0.0, 4 * far_error + 0.01);
    // One cell from a datum the conditional variance is about 1 - C(1)^2 = 0.39
    // (C(1) = exp(-1/4)), the unconditional one near 0.9: the two sample
    // variances differ by more than four standard errors of their difference.
    const double conditional = variance(sum[1], square[1]), unconditional = variance(free_sum, free_square);
    const double error = std::sqrt(2.0 / (R - 1)) * std::hypot(conditional, unconditional);
    EXPECT_LT(conditional + 4 * error, unconditional) << conditional << " vs " << unconditional;
}

// ---- reproducibility with many data ----------------------------------------

// 700 data cells: a factorisation of several tiles, spread over the threads.
TEST(ManyData, SameBitsForAnyThreadCountAndEveryDatumHonoured) {
    const Case c{"many", {40, 32, 6}, {1, 1, 1}, {structure(1, 1.0, 10, 8, 4)}};
    const Data d = random_data(c, 700, 3);
    std::vector<std::vector<double>> results;
    for (int threads : {1, 3}) {
        Handles h;
        if (!make_plan(c, {ZORVEL_PADDING_COMPACT, ZORVEL_TRANSFORM_DEFAULT}, threads, h)) GTEST_SKIP();
        ASSERT_EQ(zorvel_conditioning_create(h.plan, d.points.data(), d.count(), &h.conditioning), ZORVEL_OK)
            << zorvel_last_error();
        ASSERT_GT(zorvel_conditioning_cells(h.conditioning), 512u);
        std::vector<double> field(zorvel_plan_cells(h.plan)), conditioned(field.size());
        ASSERT_EQ(zorvel_noise_create(5, &h.noise), ZORVEL_OK);
        ASSERT_EQ(zorvel_plan_draw(h.plan, h.noise, field.data()), ZORVEL_OK);
        ASSERT_EQ(zorvel_conditioning_apply(h.conditioning, d.values.data(), field.data(), conditioned.data()), ZORVEL_OK);
        std::vector<double> per_cell_sum(field.size(), 0.0), per_cell_count(field.size(), 0.0);
        for (std::size_t i = 0; i < d.count(); ++i) {
            const std::size_t cell = cell_of(c, &d.points[3 * i]);
            per_cell_sum[cell] += d.values[i];
            per_cell_count[cell] += 1;
        }
        for (std::size_t cell = 0; cell < field.size(); ++cell)
            if (per_cell_count[cell] > 0) {
                ASSERT_NEAR(conditioned[cell], per_cell_sum[cell] / per_cell_count[cell], 1e-10);
            }
        results.push_back(conditioned);
    }
    EXPECT_EQ(0, std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)));
}

// ---- refusals ----------------------------------------------------------------

struct BadDatum {
    const char *name;
    double point[3];
    double value;
    const char *mentions;
};

const BadDatum kBadData[] = {
    {"negative_x", {-0.01, 1, 1}, 0.5, "datum 2 at (-0.01, 1, 1) lies outside the grid"},
    {"far_face_x", {8, 1, 1}, 0.5, "lies outside the grid, which covers [0, 8) x [0, 6) x [0, 1)"},
    {"beyond_y", {1, 6.5, 0.2}, 0.5, "datum 2 at (1, 6.5, 0.2) lies outside"},
    {"above_a_slab", {1, 1, 1}, 0.5, "lies outside"},
    {"nan_coordinate", {1, NAN, 0.5}, 0.5, "datum 2 at (1, nan, 0.5) lies outside"},
    {"infinite_coordinate", {INFINITY, 1, 0.5}, 0.5, "lies outside"},
    {"nan_value", {1, 1, 0.5}, NAN, "the value of datum 2 at (1, 1, 0.5) is nan, not a finite number"},
    {"infinite_value", {1, 1, 0.5}, -INFINITY, "is -inf, not a finite number"},
};

class BadData : public ::testing::TestWithParam<BadDatum> {};

TEST_P(BadData, AreRefusedNamingTheDatumAndChangeNothing) {
    const BadDatum &bad = GetParam();
    const Case c{"slab", {8, 6, 1}, {1, 1, 1}, {structure(1, 1.0, 4, 4, 4)}};
    Handles h;
    if (!make_plan(c, {ZORVEL_PADDING_COMPACT, ZORVEL_TRANSFORM_DEFAULT}, 1, h)) GTEST_SKIP();
    const double points[6] = {0.5, 0.5, 0.5, bad.point[0], bad.point[1], bad.point[2]};
    const double values[2] = {0.1, bad.value};
    std::string message;
    zorvel_status status = zorvel_conditioning_create(h.plan, points, 2, &h.conditioning);
    if (status == ZORVEL_OK) {  // a bad value: refused when the values come
        std::vector<double> field(48, 0.25), out(48, 7.0);
        EXPECT_EQ(zorvel_conditioning_apply(h.conditioning, values, field.data(), out.data()), ZORVEL_ERR_INPUT);
        message = zorvel_last_error();
        EXPECT_EQ(out, std::vector<double>(48, 7.0));
        EXPECT_EQ(zorvel_conditioning_krige(h.conditioning, values, out.data()), ZORVEL_ERR_INPUT);
        EXPECT_EQ(out, std::vector<double>(48, 7.0));
    } else {
        EXPECT_EQ(status, ZORVEL_ERR_INPUT);
        EXPECT_EQ(h.conditioning, nullptr);
        message = zorvel_last_error();
    }
    EXPECT_NE(message.find(bad.mentions), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Table, BadData, ::testing::ValuesIn(kBadData), [](const auto &info) { return info.param.name; });

struct SingularCase {
    const char *name;
    zorvel_structure structure;
};

// A covariance without variance: every row of the data's covariance is zero.
// A Gaussian covariance 10^8 times longer than the grid: constant to rounding
// over it, so that two data cells have the same covariance rows to rounding.
const SingularCase kSingular[] = {
    {"no_variance", structure(1, 0.0, 4, 4, 4)},
    {"constant_to_rounding", structure(2, 1.0, 1e9, 1e9, 1e9)},
};

class SingularData : public ::testing::TestWithParam<SingularCase> {};

TEST_P(SingularData, AreRefusedWithAClearMessage) {
    const Case c{"line", {8, 1, 1}, {1, 1, 1}, {GetParam().structure}};
    Handles h;
    if (!make_plan(c, {ZORVEL_PADDING_COMPACT, ZORVEL_TRANSFORM_DEFAULT}, 1, h)) GTEST_SKIP();
    const double points[6] = {0.5, 0.5, 0.5, 1.5, 0.5, 0.5};
    EXPECT_EQ(zorvel_conditioning_create(h.plan, points, 2, &h.conditioning), ZORVEL_ERR_INPUT);
    EXPECT_EQ(h.conditioning, nullptr);
    const std::string message = zorvel_last_error();
    EXPECT_NE(message.find("singular"), std::string::npos) << message;
    EXPECT_NE(message.find("too close together"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Table, SingularData, ::testing::ValuesIn(kSingular), [](const auto &info) { return info.param.name; });

// The plan's progress callback is asked during the conditioning's long stages;
// a stop leaves no conditioning and no output changed.
TEST(Progress, AStopInterruptsTheConditioningAndTheKrigingAndChangesNothing) {
    const Case c{"slab", {8, 6, 1}, {1, 1, 1}, {structure(1, 1.0, 4, 4, 4)}};
    Handles h;
    ASSERT_EQ(zorvel_model_create(c.structures.data(), 1, &h.model), ZORVEL_OK);
    int stop = 1;
    zorvel_options options;
    zorvel_options_init(&options);
    options.padding = ZORVEL_PADDING_COMPACT;
    options.progress = [](void *data, double) { return *static_cast<int *>(data); };
    options.progress_data = &stop;
    ASSERT_EQ(zorvel_plan_create(h.model, c.cells, c.spacing, &options, &h.plan), ZORVEL_OK);
    const double points[3] = {2.5, 2.5, 0.5}, values[1] = {1.0};
    EXPECT_EQ(zorvel_conditioning_create(h.plan, points, 1, &h.conditioning), ZORVEL_ERR_INTERRUPTED);
    EXPECT_EQ(h.conditioning, nullptr);
    stop = 0;
    ASSERT_EQ(zorvel_conditioning_create(h.plan, points, 1, &h.conditioning), ZORVEL_OK);
    stop = 1;
    std::vector<double> out(48, 7.0);
    EXPECT_EQ(zorvel_conditioning_krige(h.conditioning, values, out.data()), ZORVEL_ERR_INTERRUPTED);
    EXPECT_EQ(zorvel_conditioning_apply(h.conditioning, values, out.data(), out.data()), ZORVEL_ERR_INTERRUPTED);
    EXPECT_EQ(out, std::vector<double>(48, 7.0));
}

TEST(NoData, KrigedFieldIsZeroAndTheFieldStaysAsItIs) {
    const Case c{"slab", {8, 6, 1}, {1, 1, 1}, {structure(1, 1.0, 4, 4, 4)}};
    Handles h;
    if (!make_plan(c, {ZORVEL_PADDING_COMPACT, ZORVEL_TRANSFORM_DEFAULT}, 1, h)) GTEST_SKIP();
    ASSERT_EQ(zorvel_conditioning_create(h.plan, nullptr, 0, &h.conditioning), ZORVEL_OK);
    std::vector<double> field(48), out(48, 7.0);
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = std::cos(double(i));
    ASSERT_EQ(zorvel_conditioning_krige(h.conditioning, nullptr, out.data()), ZORVEL_OK);
    EXPECT_EQ(out, std::vector<double>(48, 0.0));
    ASSERT_EQ(zorvel_conditioning_apply(h.conditioning, nullptr, field.data(), out.data()), ZORVEL_OK);
    EXPECT_EQ(out, field);
    EXPECT_EQ(zorvel_conditioning_create(h.plan, nullptr, 1, &h.conditioning), ZORVEL_ERR_INPUT);
}

}  // namespace
