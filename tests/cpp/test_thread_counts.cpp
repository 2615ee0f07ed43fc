// Results do not depend on the thread count: 1, 2, 3 and the default (the
// available cores) give the same bits, through a plan (either stream, the
// field's kind applied apart or as it is taken out) and on ZORVEL.gen's road,
// on grids where every threaded stage really is split.
//
// How the split is ensured: ChunkLimitForTests(kChunk) caps every stage's
// chunk, so that on these grids (extended grids of at least 16 planes)
//   - the white noise runs in blocks of kChunk uniforms (hundreds of blocks, several rounds);
//   - each transform pass runs in chunks of at most kChunk bytes, at least 4 units:
//     4 z-planes for the x and y passes, 16 complex values for the z pass;
//   - the even part's cosine passes likewise;
//   - the scatter of a given noise and the lognormal transform run in pieces of kChunk values;
//   - gen's road packs the field's rows in waves of chunks of at most 64 rows,
//     and imposes mean and variance in pieces of kChunk values;
// and the stages threaded plane by plane (clearing, both covariance fills, the
// spectral multiply, the copy into the caller's array) have a chunk per plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/environment.h"
#include "noise/deviates.h"
#include "pipelines/permeability_pipeline.h"
#include "structure_builder.h"
#include "base/cores.h"
#include "base/parallel.h"
#include "base/settings.h"
#include "zorvel/zorvel.h"

namespace {

constexpr std::size_t kChunk = 256;

zorvel_structure structure(int model, double weight, const double length[3], const double a1[3],
                           const double a2[3]) {
    zorvel_structure s{};
    s.weight = weight;
    s.model = model;
    s.exponent = 1.0;
    for (int k = 0; k < 3; ++k) s.length[k] = length[k], s.axis1[k] = a1[k], s.axis2[k] = a2[k];
    return s;
}

struct Case {
    const char *name;
    int cells[3];
    std::vector<zorvel_structure> structures;
};

const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0};
const double kTilted1[3] = {1, 1, 0.5}, kTilted2[3] = {-1, 1, 0};
const double kLong[3] = {9, 6, 5}, kShort[3] = {4, 3, 3};

const Case kCases[] = {
    // Axes along the grid: the spectrum from the even part's cosine transform.
    {"aligned_even_part", {24, 18, 14}, {structure(1, 1.0, kLong, kX, kY)}},
    // Tilted axes: the spectrum from the whole covariance grid's real transform.
    {"tilted_full_grid", {21, 17, 15}, {structure(1, 0.7, kLong, kTilted1, kTilted2), structure(2, 0.3, kShort, kX, kY)}},
};

struct Outputs {
    std::vector<double> drawn, convolved, lognormal, counter, counter_kind, spectral, spectral_kind;
};

Outputs run(const Case &c, int padding, int threads) {
    Outputs out;
    zorvel_model *model = nullptr;
    EXPECT_EQ(zorvel_model_create(c.structures.data(), static_cast<int>(c.structures.size()), &model), ZORVEL_OK)
        << zorvel_last_error();
    zorvel_options options;
    zorvel_options_init(&options);
    options.transform = ZORVEL_TRANSFORM_FFTW;
    options.threads = threads;
    options.padding = padding;
    const double spacing[3] = {1, 1, 1};
    zorvel_plan *plan = nullptr;
    EXPECT_EQ(zorvel_plan_create(model, c.cells, spacing, &options, &plan), ZORVEL_OK) << zorvel_last_error();
    if (plan == nullptr) {
        zorvel_model_destroy(model);
        return out;
    }
    int n[3];
    zorvel_plan_extended(plan, n);
    EXPECT_GE(n[2], 16) << "too few planes to split the transforms";

    zorvel_noise *stream = nullptr;
    EXPECT_EQ(zorvel_noise_create(4321, &stream), ZORVEL_OK);
    out.drawn.resize(zorvel_plan_cells(plan));
    EXPECT_EQ(zorvel_plan_draw(plan, stream, out.drawn.data()), ZORVEL_OK) << zorvel_last_error();

    std::vector<double> noise(zorvel_plan_noise_count(plan));
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::sin(0.37 * static_cast<double>(i));
    out.convolved.resize(zorvel_plan_cells(plan));
    EXPECT_EQ(zorvel_plan_convolve(plan, noise.data(), out.convolved.data()), ZORVEL_OK) << zorvel_last_error();

    out.lognormal.resize(out.drawn.size());
    EXPECT_EQ(zorvel_field_transform(out.drawn.data(), out.lognormal.data(), out.drawn.size(), 1.5, 0.8,
                                     ZORVEL_KIND_LOGNORMAL, threads),
              ZORVEL_OK);
    // The kind applied as the field is taken out: the bits of the draw then the transform.
    std::vector<double> kind(out.drawn.size());
    zorvel_noise_destroy(stream);
    EXPECT_EQ(zorvel_noise_create(4321, &stream), ZORVEL_OK);
    EXPECT_EQ(zorvel_plan_draw_kind(plan, stream, 1.5, 0.8, ZORVEL_KIND_LOGNORMAL, kind.data()), ZORVEL_OK)
        << zorvel_last_error();
    EXPECT_TRUE(kind == out.lognormal) << "documented stream, draw_kind";

    // The counter stream, whose noise the plan writes plane by plane.
    zorvel_noise *counter = nullptr;
    EXPECT_EQ(zorvel_noise_create_counter(4321, &counter), ZORVEL_OK);
    out.counter.resize(out.drawn.size());
    EXPECT_EQ(zorvel_plan_draw(plan, counter, out.counter.data()), ZORVEL_OK) << zorvel_last_error();
    EXPECT_EQ(zorvel_noise_seek(counter, 0), ZORVEL_OK);
    out.counter_kind.resize(out.drawn.size());
    EXPECT_EQ(zorvel_plan_draw_kind(plan, counter, 1.5, 0.8, ZORVEL_KIND_LOG10NORMAL, out.counter_kind.data()),
              ZORVEL_OK)
        << zorvel_last_error();
    EXPECT_EQ(zorvel_field_transform(out.counter.data(), kind.data(), kind.size(), 1.5, 0.8,
                                     ZORVEL_KIND_LOG10NORMAL, threads),
              ZORVEL_OK);
    EXPECT_TRUE(kind == out.counter_kind) << "counter stream, draw_kind";
    zorvel_noise_destroy(counter);

    // The spectral stream (exact padding), whose modes the plan writes piece by piece of the spectrum.
    if (padding == ZORVEL_PADDING_EXACT) {
        zorvel_noise *spectral = nullptr;
        EXPECT_EQ(zorvel_noise_create_spectral(4321, &spectral), ZORVEL_OK);
        out.spectral.resize(out.drawn.size());
        EXPECT_EQ(zorvel_plan_draw(plan, spectral, out.spectral.data()), ZORVEL_OK) << zorvel_last_error();
        EXPECT_EQ(zorvel_noise_seek(spectral, 0), ZORVEL_OK);
        out.spectral_kind.resize(out.drawn.size());
        EXPECT_EQ(zorvel_plan_draw_kind(plan, spectral, 1.5, 0.8, ZORVEL_KIND_LOGNORMAL, out.spectral_kind.data()),
                  ZORVEL_OK)
            << zorvel_last_error();
        EXPECT_EQ(zorvel_field_transform(out.spectral.data(), kind.data(), kind.size(), 1.5, 0.8,
                                         ZORVEL_KIND_LOGNORMAL, threads),
                  ZORVEL_OK);
        EXPECT_TRUE(kind == out.spectral_kind) << "spectral stream, draw_kind";
        zorvel_noise_destroy(spectral);
    }
    zorvel_noise_destroy(stream);
    zorvel_plan_destroy(plan);
    zorvel_model_destroy(model);
    return out;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    // Empty vectors (a stream a padding does not take) may hold no array at all.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

class PlanThreads : public ::testing::TestWithParam<Case> {};

TEST_P(PlanThreads, EveryThreadCountGivesTheSameBits) {
    if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    const zorvel::ChunkLimitForTests small_chunks(kChunk);
    // Compact padding: noise on the field's cells, the rest cleared; exact: noise on every node.
    for (int padding : {ZORVEL_PADDING_COMPACT, ZORVEL_PADDING_EXACT}) {
        const char *mode = padding == ZORVEL_PADDING_COMPACT ? "compact" : "exact";
        const Outputs one = run(GetParam(), padding, 1);
        ASSERT_FALSE(one.drawn.empty()) << mode;
        for (int threads : {2, 3, 0}) {
            const Outputs many = run(GetParam(), padding, threads);
            const std::string label = std::string(mode) + ", " +
                                      (threads == 0 ? "the default " + std::to_string(zorvel::available_cores())
                                                    : std::to_string(threads)) + " threads: ";
            EXPECT_TRUE(same_bits(many.drawn, one.drawn)) << label << "draw";
            EXPECT_TRUE(same_bits(many.convolved, one.convolved)) << label << "convolve";
            EXPECT_TRUE(same_bits(many.lognormal, one.lognormal)) << label << "lognormal";
            EXPECT_TRUE(same_bits(many.counter, one.counter)) << label << "counter stream";
            EXPECT_TRUE(same_bits(many.counter_kind, one.counter_kind)) << label << "counter stream, draw_kind";
            EXPECT_TRUE(same_bits(many.spectral, one.spectral)) << label << "spectral stream";
            EXPECT_TRUE(same_bits(many.spectral_kind, one.spectral_kind)) << label << "spectral stream, draw_kind";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanThreads, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// ZORVEL.gen's road: the noise drawn into the extended grid, the field packed
// in the transform's own array, statistics imposed, the lognormal transform.
std::vector<double> gen_road_field(const Case &c, const zorvel::ComputeSettings &settings) {
    zorvel_test::DocumentedStructures structures(c.structures);
    const vario_mod variogram = structures.record();
    const grid_mod grid{c.cells[0], c.cells[1], c.cells[2], 1.0, 1.0, 1.0, 0, 0, 0};
    double mean = 1.5, variance = 0.8;
    const statistic_mod stat{1, 1, &mean, 1, &variance};
    realization_mod field{0, 0, nullptr};
    int n[3] = {0, 0, 0};
    zorvel::reset_spare_deviate();
    EXPECT_EQ(zorvel::generate_permeability_field(4321, grid, stat, variogram, &field, n, settings),
              zorvel::PipelineStatus::done);
    std::vector<double> values(field.vector, field.vector + field.n);
    std::free(field.vector);
    return values;
}

TEST_P(PlanThreads, GenRoadGivesTheSameBitsForEveryThreadCount) {
    if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    const zorvel::ChunkLimitForTests small_chunks(kChunk);
    zorvel::ComputeSettings settings;
    settings.transform = zorvel::FftBackend::fftw;
    settings.threads = 1;
    const std::vector<double> one = gen_road_field(GetParam(), settings);
    ASSERT_FALSE(one.empty());
    for (int threads : {2, 3}) {
        settings.threads = threads;
        EXPECT_TRUE(same_bits(gen_road_field(GetParam(), settings), one)) << threads << " threads";
    }
    // The documented routines' default, with ZORVEL_THREADS unset: the available cores.
    unsetenv("ZORVEL_THREADS");
    settings = zorvel::documented_settings();
    EXPECT_EQ(settings.threads, zorvel::available_cores());
    EXPECT_TRUE(same_bits(gen_road_field(GetParam(), settings), one)) << "the default threads";
}

}  // namespace
