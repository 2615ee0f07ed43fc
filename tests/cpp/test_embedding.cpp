// Exact padding's embeddings: the cutoff and intrinsic continuations keep the
// model on every lag of the domain with a non-negative spectrum; the fields
// have the variance (and, for the power model, the increments) asked for;
// what cannot be embedded, or does not fit the budget, is refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/embedding_covariance.h"
#include "engine/plan.h"
#include "model/covariance_model.h"
#include "structure_builder.h"
#include "zorvel/zorvel.h"

namespace {

using zorvel::CovarianceModel;
using zorvel_test::structure;

std::shared_ptr<const CovarianceModel> model_of(const std::vector<zorvel_structure> &structures) {
    std::shared_ptr<const CovarianceModel> model;
    EXPECT_EQ(CovarianceModel::create(structures.data(), static_cast<int>(structures.size()), model), ZORVEL_OK)
        << zorvel_last_error();
    return model;
}

grid_mod grid_of(const int cells[3], const double spacing[3]) {
    return grid_mod{cells[0], cells[1], cells[2], spacing[0], spacing[1], spacing[2], 0, 0, 0};
}

zorvel::PlanSettings settings_for(int transform, zorvel::EmbeddingChoice choice) {
    zorvel::PlanSettings s;
    s.transform = transform == ZORVEL_TRANSFORM_REFERENCE ? zorvel::FftBackend::reference : zorvel::FftBackend::fftw;
    s.threads = 2;
    s.embedding = choice;
    return s;
}

struct ContinuationCase {
    const char *name;
    int cells[3];
    double spacing[3];
    std::vector<zorvel_structure> structures;
    zorvel::EmbeddingMethod method;
};

const std::vector<double> kTurned = {std::cos(0.5), std::sin(0.5), 0.0};
const std::vector<double> kAcross = {-std::sin(0.5), std::cos(0.5), 0.0};

const ContinuationCase kContinuations[] = {
    {"exponential_twice_the_domain", {12, 10, 6}, {1, 1, 1}, {structure(1, 1.0, 24, 24, 24)},
     zorvel::EmbeddingMethod::cutoff},
    {"nested_rotated_anisotropic", {12, 10, 6}, {1, 1, 0.5},
     {structure(1, 0.7, 30, 15, 6, kTurned, kAcross), structure(5, 0.3, 20, 20, 10, {1, 0, 0}, {0, 1, 0}, 1.5),
      structure(8, 0.1, 1, 1, 1)},
     zorvel::EmbeddingMethod::cutoff},
    {"plane_spherical_long", {16, 12, 1}, {1, 1, 1}, {structure(3, 2.0, 60, 40, 40)},
     zorvel::EmbeddingMethod::cutoff},
    {"power_rotated", {12, 10, 6}, {1, 1, 1}, {structure(9, 1.0, 10, 5, 5, kTurned, kAcross, 0.5)},
     zorvel::EmbeddingMethod::intrinsic},
    {"power_smooth_with_a_sill", {12, 10, 4}, {1, 1, 1},
     {structure(9, 0.5, 8, 8, 8, {1, 0, 0}, {0, 1, 0}, 1.5), structure(1, 0.5, 40, 40, 40)},
     zorvel::EmbeddingMethod::intrinsic},
};

void PrintTo(const ContinuationCase &c, std::ostream *out) { *out << c.name; }

class Continuation : public ::testing::TestWithParam<ContinuationCase> {};

// The field's covariance on the grid is what the engine's covariance
// convolution gives a unit value at one cell: from the corners of the field
// that covers every lag of the domain, each sign of x and y, z by symmetry.
// It must be the model's (cutoff), or have the model's increments with the
// random plane (intrinsic), on every lag, on both transforms, with a spectrum
// that has no negative value beyond rounding.
TEST_P(Continuation, KeepsTheModelOnEveryLagOfTheDomainWithANonNegativeSpectrum) {
    const ContinuationCase &c = GetParam();
    const auto model = model_of(c.structures);
    const grid_mod grid = grid_of(c.cells, c.spacing);
    const int *N = c.cells;
    for (int transform : {ZORVEL_TRANSFORM_REFERENCE, ZORVEL_TRANSFORM_FFTW}) {
        if (transform == ZORVEL_TRANSFORM_FFTW && !zorvel::fftw_built_in()) continue;
        std::unique_ptr<zorvel::Plan> plan;
        ASSERT_EQ(zorvel::Plan::create(model, grid, settings_for(transform, zorvel::EmbeddingChoice::cutoff), plan),
                  ZORVEL_OK)
            << zorvel_last_error();
        const zorvel::EmbeddingReport &report = plan->embedding();
        EXPECT_EQ(report.method, c.method);
        EXPECT_EQ(report.negative_mass, 0.0) << "the continuation is a covariance";
        const bool intrinsic = c.method == zorvel::EmbeddingMethod::intrinsic;
        std::array<double, 9> B{};
        if (intrinsic) B = zorvel::EmbeddedCovariance::make(*model, grid, {1.5, report.shape})->plane();

        zorvel::KrigingProducts &engine = plan->products();
        double at_zero = 0.0;
        for (int corner = 0; corner < 4; ++corner) {
            const int x0 = corner & 1 ? N[0] - 1 : 0, y0 = corner & 2 ? N[1] - 1 : 0;
            engine.clear(1);
            *engine.node(x0, y0, 0) = 1.0;
            engine.apply_covariance(1);
            if (corner == 0) at_zero = engine.row(0, 0)[0];
            for (int k = 0; k < N[2]; ++k)
                for (int j = 0; j < N[1]; ++j)
                    for (int i = 0; i < N[0]; ++i) {
                        const double h[3] = {(i - x0) * c.spacing[0], (j - y0) * c.spacing[1], k * c.spacing[2]};
                        const double value = engine.row(j, k)[i];
                        if (!intrinsic) {
                            ASSERT_NEAR(value, model->covariance(h[0], h[1], h[2]), 1e-10) << i << " " << j << " " << k;
                            continue;
                        }
                        // The increments' semivariogram C(0) - C(h) + |B h|^2 / 2 against the
                        // model's: w |A h|^alpha for the power structures, C(0) - C(h) for the others.
                        double plane = 0.0;
                        for (int r = 0; r < 3; ++r) {
                            const double bh = B[3 * r] * h[0] + B[3 * r + 1] * h[1] + B[3 * r + 2] * h[2];
                            plane += 0.5 * bh * bh;
                        }
                        const double power_part = at_zero - value + plane;
                        double model_gamma = 0.0;
                        for (const zorvel_structure &s : c.structures) {
                            const auto one = model_of({s});
                            model_gamma += s.model == ZORVEL_MODEL_POWER
                                               ? one->covariance(h[0], h[1], h[2])
                                               : one->covariance(0, 0, 0) - one->covariance(h[0], h[1], h[2]);
                        }
                        ASSERT_NEAR(power_part, model_gamma, 1e-9 * (1.0 + model_gamma)) << i << " " << j << " " << k;
                    }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Continuation, ::testing::ValuesIn(kContinuations),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the plan's choice --------------------------------------------------------------------------

struct ChoiceCase {
    const char *name;
    zorvel_structure structure;
    int method;
};

// 24^3 cells: a short range dies out within the domain (periodic), a long one
// is continued (cutoff, fewer nodes than the periodic extension would take),
// the power model has the intrinsic embedding.
const ChoiceCase kChoices[] = {
    {"short_exponential", structure(1, 1.0, 4, 4, 4), ZORVEL_EMBEDDING_PERIODIC},
    {"long_exponential", structure(1, 1.0, 96, 96, 96), ZORVEL_EMBEDDING_CUTOFF},
    {"long_stable", structure(5, 1.0, 48, 48, 48, {1, 0, 0}, {0, 1, 0}, 1.5), ZORVEL_EMBEDDING_CUTOFF},
    {"power", structure(9, 1.0, 8, 8, 8, {1, 0, 0}, {0, 1, 0}, 1.0), ZORVEL_EMBEDDING_INTRINSIC},
};

void PrintTo(const ChoiceCase &c, std::ostream *out) { *out << c.name; }

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, TakesTheSmallestEmbeddingThatHoldsAndReportsIt) {
    const ChoiceCase &c = GetParam();
    const int cells[3] = {24, 24, 24};
    const double unit[3] = {1, 1, 1};
    zorvel_test::PlanHandles h;
    ASSERT_EQ(zorvel_model_create(&c.structure, 1, &h.model), ZORVEL_OK);
    ASSERT_EQ(zorvel_plan_create(h.model, cells, unit, nullptr, &h.plan), ZORVEL_OK) << zorvel_last_error();
    zorvel_embedding e;
    ASSERT_EQ(zorvel_plan_embedding(h.plan, &e), ZORVEL_OK);
    EXPECT_EQ(e.method, c.method) << zorvel_embedding_name(e.method);
    int n[3];
    zorvel_plan_extended(h.plan, n);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(e.extended[d], n[d]);
    EXPECT_EQ(e.negative_mass, zorvel_plan_negative_mass(h.plan));
    EXPECT_LE(e.negative_mass, 1e-4);
    EXPECT_FALSE(e.approximate);
    EXPECT_GT(e.max_nodes, 0.0);
    if (c.method == ZORVEL_EMBEDDING_CUTOFF) {
        EXPECT_EQ(e.error_bound, e.negative_mass * 1.0 / (1 - 2 * e.negative_mass)) << "nothing else is cut";
        zorvel_options periodic;
        zorvel_options_init(&periodic);
        periodic.embedding = ZORVEL_EMBEDDING_PERIODIC;
        periodic.approximate = 1;
        periodic.max_nodes = 1e8;  // beyond the default budget
        zorvel_test::PlanHandles p;
        ASSERT_EQ(zorvel_model_create(&c.structure, 1, &p.model), ZORVEL_OK);
        ASSERT_EQ(zorvel_plan_create(p.model, cells, unit, &periodic, &p.plan), ZORVEL_OK) << zorvel_last_error();
        int m[3];
        zorvel_plan_extended(p.plan, m);
        EXPECT_LT(double(n[0]) * n[1] * n[2], double(m[0]) * m[1] * m[2]) << "cutoff was the smaller";
    }
    if (c.method == ZORVEL_EMBEDDING_PERIODIC) {
        EXPECT_GE(e.error_bound, 0.01) << "the tolerance it was cut at";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Choice, ::testing::ValuesIn(kChoices),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the fields ---------------------------------------------------------------------------------

// Mean over realisations r of s_r, each s_r an average over the field, and its
// standard error from the spread of the s_r (independent realisations).
struct Estimate {
    double mean, standard_error;
};
Estimate estimate(const std::vector<double> &values) {
    double sum = 0.0, squares = 0.0;
    for (double v : values) sum += v;
    const double mean = sum / values.size();
    for (double v : values) squares += (v - mean) * (v - mean);
    return {mean, std::sqrt(squares / (values.size() - 1) / values.size())};
}

// The field's mean square (the mean is known to be 0, so this estimates C(0)
// without bias) must lie within 3 standard errors of the variance asked for.
// Without the rescaling the cardinal sine's fields had variances of 1.5 and more.
TEST(EmbeddedFields, HaveTheVarianceAskedForWithinSamplingError) {
    const int cells[3] = {16, 16, 16};
    const double unit[3] = {1, 1, 1};
    struct Case {
        const char *name;
        zorvel_structure s;
        int approximate, method;
    } cases[] = {
        {"cutoff exponential", structure(1, 1.5, 40, 40, 20), 0, ZORVEL_EMBEDDING_CUTOFF},
        {"approximate cardinal sine", structure(4, 1.5, 6, 6, 6), 1, ZORVEL_EMBEDDING_PERIODIC},
    };
    const int realisations = 200;
    for (const Case &c : cases) {
        zorvel_options options;
        zorvel_options_init(&options);
        options.approximate = c.approximate;
        options.threads = 2;
        zorvel_test::PlanHandles h;
        ASSERT_EQ(zorvel_model_create(&c.s, 1, &h.model), ZORVEL_OK);
        ASSERT_EQ(zorvel_plan_create(h.model, cells, unit, &options, &h.plan), ZORVEL_OK) << zorvel_last_error();
        zorvel_embedding e;
        zorvel_plan_embedding(h.plan, &e);
        EXPECT_EQ(e.method, c.method) << c.name;
        EXPECT_EQ(e.approximate, c.approximate) << c.name;
        ASSERT_EQ(zorvel_noise_create(77, &h.noise), ZORVEL_OK);
        std::vector<double> field(zorvel_plan_cells(h.plan)), mean_squares;
        for (int r = 0; r < realisations; ++r) {
            ASSERT_EQ(zorvel_plan_draw(h.plan, h.noise, field.data()), ZORVEL_OK);
            double sum = 0.0;
            for (double v : field) sum += v * v;
            mean_squares.push_back(sum / field.size());
        }
        const Estimate v = estimate(mean_squares);
        EXPECT_NEAR(v.mean, 1.5, 3 * v.standard_error) << c.name << ": " << v.mean << " +- " << v.standard_error;
    }
}

// The intrinsic field is 0 at the first cell and its increments have the
// power model's semivariogram w |h / L|^alpha: the mean over realisations of
// each field's mean of (f(x + h) - f(x))^2 / 2 lies within 3 standard errors.
TEST(EmbeddedFields, PowerModelIncrementsHaveItsVariogramWithinSamplingError) {
    const int cells[3] = {16, 12, 8};
    const double unit[3] = {1, 1, 1};
    const std::array<int, 3> lags[] = {{1, 0, 0}, {4, 0, 0}, {15, 0, 0}, {0, 6, 0}, {0, 0, 7}, {5, 5, 3}};
    for (double alpha : {0.5, 1.5}) {
        const zorvel_structure s = structure(9, 2.0, 10, 10, 5, {1, 0, 0}, {0, 1, 0}, alpha);
        zorvel_test::PlanHandles h;
        ASSERT_EQ(zorvel_model_create(&s, 1, &h.model), ZORVEL_OK);
        ASSERT_EQ(zorvel_plan_create(h.model, cells, unit, nullptr, &h.plan), ZORVEL_OK) << zorvel_last_error();
        ASSERT_EQ(zorvel_noise_create(5, &h.noise), ZORVEL_OK);
        std::vector<double> field(zorvel_plan_cells(h.plan));
        std::vector<std::vector<double>> halves(std::size(lags));
        for (int r = 0; r < 200; ++r) {
            ASSERT_EQ(zorvel_plan_draw(h.plan, h.noise, field.data()), ZORVEL_OK);
            ASSERT_EQ(field[0], 0.0);
            for (std::size_t l = 0; l < std::size(lags); ++l) {
                const auto [dx, dy, dz] = lags[l];
                double sum = 0.0;
                int pairs = 0;
                for (int k = 0; k + dz < cells[2]; ++k)
                    for (int j = 0; j + dy < cells[1]; ++j)
                        for (int i = 0; i + dx < cells[0]; ++i) {
                            const double d = field[(i + dx) + cells[0] * ((j + dy) + cells[1] * (k + dz))] -
                                             field[i + cells[0] * (j + cells[1] * k)];
                            sum += 0.5 * d * d;
                            ++pairs;
                        }
                halves[l].push_back(sum / pairs);
            }
        }
        for (std::size_t l = 0; l < std::size(lags); ++l) {
            const auto [dx, dy, dz] = lags[l];
            const double r = std::sqrt(dx * dx / 100.0 + dy * dy / 100.0 + dz * dz / 25.0);
            const Estimate g = estimate(halves[l]);
            EXPECT_NEAR(g.mean, 2.0 * std::pow(r, alpha), 3 * g.standard_error)
                << "alpha " << alpha << " lag " << dx << " " << dy << " " << dz;
        }
    }
}

// ---- refusals -----------------------------------------------------------------------------------

TEST(EmbeddingRefusals, NameTheModelTheMassTheBoundOrTheSizesAndTheBudget) {
    const int cells[3] = {16, 16, 16};
    const double unit[3] = {1, 1, 1};
    auto refusal = [&](const zorvel_structure &s, const zorvel_options &options, zorvel_status expected) {
        zorvel_test::PlanHandles h;
        EXPECT_EQ(zorvel_model_create(&s, 1, &h.model), ZORVEL_OK);
        EXPECT_EQ(zorvel_plan_create(h.model, cells, unit, &options, &h.plan), expected);
        EXPECT_EQ(h.plan, nullptr);
        return std::string(zorvel_last_error());
    };
    zorvel_options options;
    zorvel_options_init(&options);
    const std::string hole = refusal(structure(4, 1.0, 6, 6, 6), options, ZORVEL_ERR_INPUT);
    for (const char *part : {"cardinal sine (structure 1)", "negative mass of 0.", "move the covariance by up to",
                             "% of the variance", "approximate"})
        EXPECT_NE(hole.find(part), std::string::npos) << hole;

    options.max_nodes = 5000;
    const std::string budget = refusal(structure(1, 1.0, 8, 8, 8), options, ZORVEL_ERR_SIZE);
    for (const char *part : {"exponential", "16 x 16 x 16 cells", " x ", "MiB", "above the budget of 5000 nodes"})
        EXPECT_NE(budget.find(part), std::string::npos) << budget;

    zorvel_options_init(&options);
    options.embedding = 7;
    EXPECT_NE(refusal(structure(1, 1.0, 8, 8, 8), options, ZORVEL_ERR_INPUT).find("embedding option is 7"),
              std::string::npos);
    zorvel_options_init(&options);
    options.max_nodes = -1;
    EXPECT_NE(refusal(structure(1, 1.0, 8, 8, 8), options, ZORVEL_ERR_INPUT).find("max_nodes"), std::string::npos);
    // The power model has no periodic embedding.
    zorvel_options_init(&options);
    options.embedding = ZORVEL_EMBEDDING_PERIODIC;
    EXPECT_NE(refusal(structure(9, 1.0, 8, 8, 8), options, ZORVEL_ERR_INPUT).find("power"), std::string::npos);
}

}  // namespace
