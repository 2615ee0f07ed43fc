// The zorvel_ interface against the documented routines, bit for bit, and its
// refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geostat.h"
#include "noise/deviates.h"
#include "structure_builder.h"
#include "test_support.h"
#include "toolsZORVEL.h"
#include "base/settings.h"
#include "zorvel/zorvel.h"

namespace {

using zorvel_test::DocumentedStructures;
using zorvel_test::OwnedRecord;
using zorvel_test::structure;

struct Case {
    const char *name;
    int cells[3];
    double spacing[3];
    std::vector<zorvel_structure> structures;
};

const double kC = std::cos(M_PI / 6), kS = std::sin(M_PI / 6);

const Case kCases[] = {
    {"aligned_exponential", {12, 10, 6}, {1, 1, 1}, {structure(1, 1.0, 6, 4, 3)}},
    {"odd_cells_rotated", {9, 7, 5}, {1.0, 0.5, 2.0}, {structure(1, 0.7, 8, 3, 2, {kC, kS, 0}, {-kS, kC, 0})}},
    {"nested_gaussian_spherical", {16, 8, 4}, {1, 1, 0.4}, {structure(2, 0.6, 5, 5, 2), structure(3, 0.4, 9, 3, 3)}},
    {"flat_slab", {20, 14, 1}, {1, 1, 1}, {structure(1, 1.0, 5, 5, 5)}},
    {"line", {33, 1, 1}, {1, 1, 1}, {structure(5, 1.0, 7, 7, 7, {1, 0, 0}, {0, 1, 0}, 1.5)}},
};

// The documented road: generate(s) in a fresh state, then ZORVEL2.
std::vector<double> documented_field(const Case &c, long seed) {
    zorvel::reset_spare_deviate();
    DocumentedStructures structures(c.structures);
    vario_mod vario = structures.record();
    grid_mod grid{c.cells[0], c.cells[1], c.cells[2], c.spacing[0], c.spacing[1], c.spacing[2], 0, 0, 0};
    OwnedRecord noise, field;
    long s = seed;
    generate(&s, c.cells[0] * c.cells[1] * c.cells[2], &noise);
    int n[3] = {0, 0, 0};
    ZORVEL2(vario, grid, n, &noise, &field);
    return std::vector<double>(field->vector, field->vector + field->n);
}

using Handles = zorvel_test::PlanHandles;

void make_plan(const Case &c, int transform, int threads, Handles &h) {
    ASSERT_EQ(zorvel_model_create(c.structures.data(), static_cast<int>(c.structures.size()), &h.model), ZORVEL_OK)
        << zorvel_last_error();
    zorvel_options options;
    zorvel_options_init(&options);
    options.transform = transform;
    options.threads = threads;
    options.padding = ZORVEL_PADDING_COMPACT;
    ASSERT_EQ(zorvel_plan_create(h.model, c.cells, c.spacing, &options, &h.plan), ZORVEL_OK) << zorvel_last_error();
}

class PlanAgainstDocumented : public ::testing::TestWithParam<std::tuple<Case, int>> {};

TEST_P(PlanAgainstDocumented, DrawEqualsTheDocumentedGeneratorBitForBitTwice) {
    const auto &[c, transform] = GetParam();
    if (transform == ZORVEL_TRANSFORM_FFTW && !zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    setenv("ZORVEL_FFT", transform == ZORVEL_TRANSFORM_FFTW ? "fftw" : "fourt", 1);
    const long seed = 1234;
    const std::vector<double> expected = documented_field(c, seed);
    unsetenv("ZORVEL_FFT");

    Handles h;
    make_plan(c, transform, 2, h);
    ASSERT_EQ(zorvel_plan_cells(h.plan), expected.size());
    for (int round = 0; round < 2; ++round) {  // the cached spectrum and plans give the same bits again
        zorvel_noise_destroy(h.noise);
        ASSERT_EQ(zorvel_noise_create(seed, &h.noise), ZORVEL_OK);
        std::vector<double> field(expected.size());
        ASSERT_EQ(zorvel_plan_draw(h.plan, h.noise, field.data()), ZORVEL_OK) << zorvel_last_error();
        ASSERT_EQ(0, std::memcmp(field.data(), expected.data(), field.size() * sizeof(double)))
            << c.name << " round " << round;
    }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Case, int>> &info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == ZORVEL_TRANSFORM_FFTW ? "_fftw" : "_reference");
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanAgainstDocumented,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(ZORVEL_TRANSFORM_FFTW, ZORVEL_TRANSFORM_REFERENCE)),
                         case_name);

TEST(NoiseStream, FreshStreamGivesGenerateDeviatesAndFillsContinueIt) {
    zorvel::reset_spare_deviate();
    OwnedRecord noise;
    long seed = -77;
    generate(&seed, 1001, &noise);
    zorvel_noise *stream = nullptr;
    ASSERT_EQ(zorvel_noise_create(-77, &stream), ZORVEL_OK);
    std::vector<double> values(1001);
    // Odd pieces: the stream's own spare carries over between fills.
    ASSERT_EQ(zorvel_noise_fill(stream, values.data(), 3), ZORVEL_OK);
    ASSERT_EQ(zorvel_noise_fill(stream, values.data() + 3, 500), ZORVEL_OK);
    ASSERT_EQ(zorvel_noise_fill(stream, values.data() + 503, 498), ZORVEL_OK);
    EXPECT_EQ(0, std::memcmp(values.data(), noise->vector, values.size() * sizeof(double)));
    zorvel_noise_destroy(stream);
}

TEST(PlanConvolve, GivenNoiseEqualsDrawAndMayBeTheFieldArray) {
    const Case &c = kCases[1];
    Handles h;
    make_plan(c, ZORVEL_TRANSFORM_DEFAULT, 1, h);
    const std::size_t count = zorvel_plan_noise_count(h.plan);
    std::vector<double> noise(count), drawn(zorvel_plan_cells(h.plan));
    ASSERT_EQ(zorvel_noise_create(9, &h.noise), ZORVEL_OK);
    zorvel_noise *again = nullptr;
    ASSERT_EQ(zorvel_noise_clone(h.noise, &again), ZORVEL_OK);
    ASSERT_EQ(zorvel_noise_fill(again, noise.data(), count), ZORVEL_OK);
    zorvel_noise_destroy(again);
    const std::vector<double> given = noise;
    ASSERT_EQ(zorvel_plan_draw(h.plan, h.noise, drawn.data()), ZORVEL_OK);
    ASSERT_EQ(zorvel_plan_convolve(h.plan, noise.data(), noise.data()), ZORVEL_OK);
    EXPECT_EQ(0, std::memcmp(noise.data(), drawn.data(), drawn.size() * sizeof(double)));
    std::vector<double> separate(drawn.size());
    ASSERT_EQ(zorvel_plan_convolve(h.plan, given.data(), separate.data()), ZORVEL_OK);
    EXPECT_EQ(0, std::memcmp(separate.data(), drawn.data(), drawn.size() * sizeof(double)));
}

struct Refusal {
    const char *name;
    zorvel_structure structure;
    const char *mentions;  // the message names the item
};

const Refusal kRefusals[] = {
    {"model_0", structure(0, 1, 5, 5, 5), "model type is 0"},
    {"model_10", structure(10, 1, 5, 5, 5), "model type is 10"},
    {"negative_weight", structure(1, -1, 5, 5, 5), "weight is -1"},
    {"nan_weight", structure(1, NAN, 5, 5, 5), "weight is nan"},
    {"negative_length", structure(1, 1, 5, -2, 5), "second axis is -2"},
    {"zero_length", structure(1, 1, 0, 5, 5), "first axis is 0"},
    {"infinite_length", structure(1, 1, 5, 5, INFINITY), "third axis is inf"},
    {"stable_exponent", structure(5, 1, 5, 5, 5, {1, 0, 0}, {0, 1, 0}, 2.5), "exponent of the stable model"},
    {"power_exponent", structure(9, 1, 5, 5, 5, {1, 0, 0}, {0, 1, 0}, 2.0), "exponent of the power model"},
    {"gamma_exponent", structure(6, 1, 5, 5, 5, {1, 0, 0}, {0, 1, 0}, 0.0), "exponent of the gamma model"},
    {"zero_axis", structure(1, 1, 5, 5, 5, {0, 0, 0}, {0, 1, 0}), "first axis has no usable length"},
    {"oblique_axes", structure(1, 1, 5, 5, 5, {1, 0, 0}, {1, 1, 0}), "not orthogonal"},
};

class ModelRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ModelRefusal, NamesTheStructureAndItemAndMakesNothing) {
    const Refusal &r = GetParam();
    const zorvel_structure good = structure(1, 1, 5, 5, 5);
    const zorvel_structure pair[2] = {good, r.structure};
    zorvel_structure copy[2];
    std::memcpy(copy, pair, sizeof pair);
    zorvel_model *model = nullptr;
    EXPECT_EQ(zorvel_model_create(pair, 2, &model), ZORVEL_ERR_INPUT);
    EXPECT_EQ(model, nullptr);
    const std::string message = zorvel_last_error();
    EXPECT_NE(message.find("structure 2"), std::string::npos) << message;
    EXPECT_NE(message.find(r.mentions), std::string::npos) << message;
    EXPECT_EQ(0, std::memcmp(copy, pair, sizeof pair));  // inputs untouched

    // The documented records are refused for the same item, except a zero
    // length, which means 1 there.
    if (std::string(r.name) == "zero_length") return;
    DocumentedStructures records({good, r.structure});
    const vario_mod v = records.record();
    EXPECT_EQ(zorvel_model_from_documented(v.Nvario, v.vario, v.alpha, v.ap, v.scf, v.var, &model), ZORVEL_ERR_INPUT);
    EXPECT_EQ(model, nullptr);
    const std::string documented = zorvel_last_error();
    EXPECT_NE(documented.find("structure 2"), std::string::npos) << documented;
    EXPECT_NE(documented.find(r.mentions), std::string::npos) << documented;
}

TEST(DocumentedRecords, ZeroLengthMeansOneAndTheAxesRuleIsTheDocumentedOne) {
    DocumentedStructures zero({structure(1, 1, 0, 5, 3, {1, 1, 0}, {-1, 1, 0})});
    DocumentedStructures one({structure(1, 1, 1, 5, 3, {1, 1, 0}, {-1, 1, 0})});
    Handles a, b;
    const vario_mod z = zero.record(), o = one.record();
    const std::vector<double> before(z.ap, z.ap + 9);
    ASSERT_EQ(zorvel_model_from_documented(1, z.vario, z.alpha, z.ap, z.scf, z.var, &a.model), ZORVEL_OK);
    ASSERT_EQ(zorvel_model_from_documented(1, o.vario, o.alpha, o.ap, o.scf, o.var, &b.model), ZORVEL_OK);
    EXPECT_EQ(z.scf[0], 0.0);  // the record is only read
    EXPECT_EQ(std::vector<double>(z.ap, z.ap + 9), before);
    for (const std::array<double, 3> &lag : {std::array<double, 3>{0.3, 0, 0}, std::array<double, 3>{1, 2, 0.5}})
        EXPECT_EQ(zorvel_model_covariance(a.model, lag.data()), zorvel_model_covariance(b.model, lag.data()));

    // The unit first axis and the second axis at its own scale: a scalar
    // product of 2e-6 is refused although the cosine of the angle is 2e-9,
    // which the zorvel_ interface accepts.
    const zorvel_structure scaled = structure(1, 1, 5, 5, 5, {1, 0, 0}, {2e-6, 1000, 0});
    DocumentedStructures record({scaled});
    const vario_mod v = record.record();
    zorvel_model *model = nullptr;
    EXPECT_EQ(zorvel_model_from_documented(1, v.vario, v.alpha, v.ap, v.scf, v.var, &model), ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("not orthogonal"), std::string::npos);
    ASSERT_EQ(zorvel_model_create(&scaled, 1, &model), ZORVEL_OK);
    zorvel_model_destroy(model);
}

INSTANTIATE_TEST_SUITE_P(Items, ModelRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Checks, GridSeedStatisticsAndEmptyModelAreRefusedWithTheItemNamed) {
    static const int kZeroY[3] = {4, 0, 2}, kCells[3] = {4, 4, 2}, kHuge[3] = {65536, 65536, 1};
    static const double kUnit[3] = {1, 1, 1}, kNanY[3] = {1, NAN, 1};
    const struct {
        zorvel_status (*call)();
        zorvel_status status;
        const char *mentions;
    } rows[] = {
        {[] { return zorvel_check_grid(kZeroY, kUnit); }, ZORVEL_ERR_INPUT, "along y is 0"},
        {[] { return zorvel_check_grid(kCells, kNanY); }, ZORVEL_ERR_INPUT, "size along y is nan"},
        {[] { return zorvel_check_grid(kHuge, kUnit); }, ZORVEL_ERR_SIZE, "more cells than an int"},
        {[] { return zorvel_check_seed(2147483563L); }, ZORVEL_ERR_INPUT, "seed is 2147483563"},
        {[] { return zorvel_check_statistics(0.0, -1.0, 0); }, ZORVEL_ERR_INPUT, "variance is -1"},
        {[] { return zorvel_check_statistics(NAN, 1.0, 0); }, ZORVEL_ERR_INPUT, "mean is nan"},
        {[] { return zorvel_check_statistics(0.0, 1.0, 3); }, ZORVEL_ERR_INPUT, "field type is 3"},
        {[] { zorvel_model *m = nullptr; return zorvel_model_create(nullptr, 0, &m); }, ZORVEL_ERR_INPUT,
         "at least one structure"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(row.call(), row.status) << row.mentions;
        EXPECT_NE(std::string(zorvel_last_error()).find(row.mentions), std::string::npos) << zorvel_last_error();
    }
    EXPECT_EQ(zorvel_check_seed(-2147483562L), ZORVEL_OK);
    EXPECT_STREQ(zorvel_status_name(ZORVEL_ERR_INPUT), "bad input");
}

TEST(Options, EnvironmentOverridesAndUnknownValuesAreErrors) {
    zorvel_options options;
    zorvel_options_init(&options);
    setenv("ZORVEL_FFT", "fourt", 1);
    setenv("ZORVEL_THREADS", "3", 1);
    setenv("ZORVEL_PADDING", "compact", 1);
    setenv("ZORVEL_NOISE", "documented", 1);
    setenv("ZORVEL_EFFORT", "patient", 1);
    EXPECT_EQ(options.noise, ZORVEL_NOISE_DEFAULT);
    EXPECT_EQ(options.effort, ZORVEL_EFFORT_ESTIMATE);
    ASSERT_EQ(zorvel_options_from_environment(&options), ZORVEL_OK);
    EXPECT_EQ(options.noise, ZORVEL_NOISE_DOCUMENTED);
    EXPECT_EQ(options.effort, ZORVEL_EFFORT_PATIENT);
    EXPECT_EQ(options.transform, ZORVEL_TRANSFORM_REFERENCE);
    EXPECT_EQ(options.threads, 3);
    EXPECT_EQ(options.padding, ZORVEL_PADDING_COMPACT);
    for (const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
             {"ZORVEL_FFT", "fftx"}, {"ZORVEL_THREADS", "4x"}, {"ZORVEL_THREADS", "0"}, {"ZORVEL_PADDING", "loose"},
             {"ZORVEL_NOISE", "philox"}, {"ZORVEL_EFFORT", "exhaustive"}}) {
        setenv(name, value, 1);
        zorvel_options before = options;
        EXPECT_EQ(zorvel_options_from_environment(&options), ZORVEL_ERR_INPUT) << name << "=" << value;
        EXPECT_NE(std::string(zorvel_last_error()).find(name), std::string::npos);
        EXPECT_EQ(0, std::memcmp(&before, &options, sizeof options));
        unsetenv(name);
    }
    unsetenv("ZORVEL_FFT");
    unsetenv("ZORVEL_THREADS");
    unsetenv("ZORVEL_PADDING");
    unsetenv("ZORVEL_NOISE");
    unsetenv("ZORVEL_EFFORT");
}

TEST(FieldTransform, AppliesMeanVarianceAndLognormalAsTheDocumentedSteps) {
    const double in[3] = {-1.0, 0.0, 2.0};
    double out[3];
    ASSERT_EQ(zorvel_field_transform(in, out, 3, 1.5, 4.0, ZORVEL_KIND_LOGNORMAL, 1), ZORVEL_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], std::exp(2.0 * in[i] + 1.5));
    ASSERT_EQ(zorvel_field_transform(in, out, 3, 0.0, 1.0, ZORVEL_KIND_LOG10NORMAL, 1), ZORVEL_OK);
    EXPECT_DOUBLE_EQ(out[2], 100.0);
    EXPECT_EQ(zorvel_field_transform(in, out, 3, 0.0, -1.0, ZORVEL_KIND_NORMAL, 1), ZORVEL_ERR_INPUT);
}

}  // namespace
