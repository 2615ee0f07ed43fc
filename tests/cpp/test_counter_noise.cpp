// The counter white-noise stream: Random123's known answers, each deviate
// against an independent computation from its block, the same bits for any
// thread count and any order of drawing, and its distribution and
// independence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "noise/counter_stream.h"
#include "noise/normal_pair.h"
#include "structure_builder.h"
#include "zorvel/zorvel.h"

namespace {

using zorvel::CounterStream;

// Random123's published known-answer vectors for Philox4x32-10: the three
// "philox4x32 10" lines of tests/kat_vectors in the Random123 distribution
// (D. E. Shaw Research): counter (4 words), key (2 words), output (4 words).
struct KnownAnswer {
    std::uint32_t counter[4], key[2], expected[4];
};
const KnownAnswer kKnownAnswers[] = {
    {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
    {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}, {0xffffffff, 0xffffffff},
     {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
    {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344}, {0xa4093822, 0x299f31d0},
     {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
};

TEST(CounterNoise, PhiloxGivesRandom123sKnownAnswers) {
    for (const KnownAnswer &k : kKnownAnswers) {
        std::uint32_t out[4];
        zorvel::philox_block(k.counter, k.key, out);
        for (int w = 0; w < 4; ++w) EXPECT_EQ(out[w], k.expected[w]) << "word " << w;
    }
}

// Deviate p of realisation r of seed s, from its block by the C library's
// logarithm, cosine and sine: an independent road to the same values.
double reference_deviate(std::uint64_t seed, std::uint64_t realisation, std::uint64_t position) {
    const std::uint64_t pair = position / 2;
    const std::uint32_t counter[4] = {static_cast<std::uint32_t>(pair), static_cast<std::uint32_t>(pair >> 32),
                                      static_cast<std::uint32_t>(realisation),
                                      static_cast<std::uint32_t>(realisation >> 32)};
    const std::uint32_t key[2] = {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
    std::uint32_t w[4];
    zorvel::philox_block(counter, key, w);
    const std::uint64_t radius_bits = (std::uint64_t{w[1]} << 32) | w[0];
    const std::uint64_t angle_bits = (std::uint64_t{w[3]} << 32) | w[2];
    const long double u = (static_cast<long double>(radius_bits >> 11) + 1) / 9007199254740992.0L;  // 2^53
    const long double angle = 2 * 3.14159265358979323846264338327950288L *
                              static_cast<long double>(angle_bits >> 11) / 9007199254740992.0L;
    const long double radius = std::sqrt(-2 * std::log(u));
    return static_cast<double>(radius * (position % 2 == 0 ? std::cos(angle) : std::sin(angle)));
}

TEST(CounterNoise, EachDeviateIsItsBlocksBoxMullerPairAtItsPlace) {
    const std::uint64_t kHuge = ~std::uint64_t{0};
    struct Place {
        std::uint64_t seed, realisation, position;
    };
    const Place places[] = {{0, 0, 0},          {0, 0, 1},         {1, 0, 0},
                            {7, 3, 1001},       {kHuge, kHuge, 12}, {123456789, std::uint64_t{1} << 40, kHuge - 7},
                            {2147483563, 5, 2}, {kHuge, 0, 3}};
    for (const Place &p : places) {
        double value = 0.0;
        zorvel::counter_deviates(p.seed, p.realisation, p.position, &value, 1);
        // The transform's own logarithm and sine are within a few units in the last place.
        EXPECT_NEAR(value, reference_deviate(p.seed, p.realisation, p.position), 1e-14 * (1 + std::fabs(value)))
            << "seed " << p.seed << ", realisation " << p.realisation << ", position " << p.position;
    }
    // Many places at once, the tails included (u near 0 and 1, every quadrant of the angle).
    std::vector<double> values(1 << 14);
    zorvel::counter_deviates(99, 2, 5, values.data(), values.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i)
        worst = std::max(worst, std::fabs(values[i] - reference_deviate(99, 2, 5 + i)) / (1 + std::fabs(values[i])));
    EXPECT_LT(worst, 1e-14);
}

// The stream's bits are part of its contract: a seed gives the same fields on
// every build, vector width and release. These were computed once, and agree
// with the C library's transform above to its accuracy.
TEST(CounterNoise, KeepsItsBits) {
    struct Pinned {
        std::uint64_t seed, realisation, position, bits;
    };
    const Pinned pinned[] = {{0, 0, 0, 0xbfd973628c131c05},
                             {0, 0, 1, 0xbfd3dd84ff91e709},
                             {~std::uint64_t{0}, 123, 1000001, 0xc0001f5e2580d1c6},
                             {~std::uint64_t{0}, 123, 1000002, 0xbfad319b423ae005}};
    for (const Pinned &p : pinned) {
        double value;
        zorvel::counter_deviates(p.seed, p.realisation, p.position, &value, 1);
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        EXPECT_EQ(bits, p.bits) << "seed " << p.seed << ", position " << p.position;
    }
}

TEST(CounterNoise, KernelsKeepTheirEdges) {
    using namespace zorvel::normal_pair;
    EXPECT_EQ(open_uniform(~std::uint64_t{0}), 1.0);
    EXPECT_EQ(open_uniform(0), 0x1p-53);
    EXPECT_EQ(log_positive(1.0), 0.0);
    EXPECT_NEAR(log_positive(0x1p-53), -53 * std::log(2.0), 1e-13);
    double c, s;
    for (std::uint64_t quarter = 0; quarter < 4; ++quarter) {
        turn_cos_sin(quarter << 51, c, s);
        EXPECT_EQ(c, quarter == 0 ? 1.0 : quarter == 2 ? -1.0 : 0.0);
        EXPECT_EQ(s, quarter == 1 ? 1.0 : quarter == 3 ? -1.0 : 0.0);
    }
}

std::string bit_differences(const std::vector<double> &got, const std::vector<double> &expected) {
    if (got.size() != expected.size()) return "sizes differ";
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &expected[i], sizeof(double)) != 0) return "first difference at " + std::to_string(i);
    return "";
}

TEST(CounterNoise, SameBitsForAnyThreadCountPieceAndSink) {
    // Small chunks, so that a draw of a few thousand deviates is split as a large one is.
    const zorvel::ChunkLimitForTests small(300);
    const std::size_t count = 5001;
    std::vector<double> expected(count);
    zorvel::counter_deviates(42, 9, 3, expected.data(), count);
    for (int threads : {1, 2, 3, 0}) {
        CounterStream stream(42);
        stream.seek(9);
        stream.skip(3);
        std::vector<double> whole(count), sunk(count);
        CounterStream copy = stream;
        stream.fill(whole.data(), 1000, threads);
        stream.fill(whole.data() + 1000, count - 1000, threads);  // the second piece continues the first
        EXPECT_EQ(bit_differences(whole, expected), "") << threads << " threads";
        copy.fill_to(count, threads, [&](std::uint64_t first, const double *values, std::size_t n) {
            std::copy(values, values + n, sunk.begin() + static_cast<std::ptrdiff_t>(first));
        });
        EXPECT_EQ(bit_differences(sunk, expected), "") << threads << " threads, sink";
        EXPECT_EQ(stream.position(), 3 + count);
    }
}

// Moments, a Kolmogorov-Smirnov statistic and correlations of the stream.
// Every bound is five standard errors of its estimate from n independent
// standard normal deviates (mean 1/sqrt(n), variance sqrt(2/n), skewness
// sqrt(6/n), excess kurtosis sqrt(24/n), a correlation 1/sqrt(n)), and for the
// statistic sqrt(n) D the 0.999 quantile of Kolmogorov's distribution, 1.95:
// a sound stream fails one of them with a probability below 1e-3.
struct Moments {
    double mean = 0, variance = 0, skewness = 0, kurtosis = 0;
};
Moments moments(const std::vector<double> &x) {
    const double n = static_cast<double>(x.size());
    Moments m;
    for (double v : x) m.mean += v;
    m.mean /= n;
    double m2 = 0, m3 = 0, m4 = 0;
    for (double v : x) {
        const double d = v - m.mean;
        m2 += d * d;
        m3 += d * d * d;
        m4 += d * d * d * d;
    }
    m2 /= n, m3 /= n, m4 /= n;
    m.variance = m2;
    m.skewness = m3 / std::pow(m2, 1.5);
    m.kurtosis = m4 / (m2 * m2) - 3.0;
    return m;
}

double correlation(const double *a, const double *b, std::size_t n) {
    double sa = 0, sb = 0, sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sa += a[i], sb += b[i], sab += a[i] * b[i], saa += a[i] * a[i], sbb += b[i] * b[i];
    }
    const double dn = static_cast<double>(n);
    const double cov = sab / dn - sa / dn * sb / dn;
    return cov / std::sqrt((saa / dn - sa / dn * sa / dn) * (sbb / dn - sb / dn * sb / dn));
}

double ks_statistic(std::vector<double> x) {
    std::sort(x.begin(), x.end());
    const double n = static_cast<double>(x.size());
    double d = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double f = 0.5 * std::erfc(-x[i] / std::sqrt(2.0));
        d = std::max({d, f - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - f});
    }
    return d;
}

TEST(CounterNoise, DistributionAndIndependence) {
    const std::size_t n = std::size_t{1} << 20;
    const double se = 1.0 / std::sqrt(static_cast<double>(n));
    // Seed 0 and its neighbour 1, realisations 0 and 1: neighbours in every
    // part of the counter and key.
    std::vector<double> a(n), b(n), c(n);
    zorvel::counter_deviates(0, 0, 0, a.data(), n);
    zorvel::counter_deviates(0, 1, 0, b.data(), n);
    zorvel::counter_deviates(1, 0, 0, c.data(), n);
    for (const std::vector<double> *x : {&a, &b, &c}) {
        const Moments m = moments(*x);
        EXPECT_LT(std::fabs(m.mean), 5 * se);
        EXPECT_LT(std::fabs(m.variance - 1), 5 * std::sqrt(2.0) * se);
        EXPECT_LT(std::fabs(m.skewness), 5 * std::sqrt(6.0) * se);
        EXPECT_LT(std::fabs(m.kurtosis), 5 * std::sqrt(24.0) * se);
        EXPECT_LT(std::sqrt(static_cast<double>(n)) * ks_statistic(*x), 1.95);
        // Lags 1 (the two deviates of a pair, and of neighbouring pairs), 2 and a plane's worth.
        for (std::size_t lag : {1, 2, 3, 4096})
            EXPECT_LT(std::fabs(correlation(x->data(), x->data() + lag, n - lag)), 5 * se) << "lag " << lag;
        // Squares: the two deviates of a Box-Muller pair share their radius.
        std::vector<double> squares(n);
        for (std::size_t i = 0; i < n; ++i) squares[i] = (*x)[i] * (*x)[i];
        EXPECT_LT(std::fabs(correlation(squares.data(), squares.data() + 1, n - 1)), 5 * se) << "squares, lag 1";
    }
    EXPECT_LT(std::fabs(correlation(a.data(), b.data(), n)), 5 * se) << "realisations 0 and 1";
    EXPECT_LT(std::fabs(correlation(a.data(), c.data(), n)), 5 * se) << "seeds 0 and 1";
}

// ---- through the zorvel_ interface and a plan

struct Handles {
    zorvel_model *model = nullptr;
    zorvel_plan *plan = nullptr;
    ~Handles() {
        zorvel_plan_destroy(plan);
        zorvel_model_destroy(model);
    }
};

void make_plan(int padding, int threads, Handles &h) {
    const zorvel_structure s = zorvel_test::structure(1, 1.0, 5, 3, 2);
    const int cells[3] = {12, 9, 5};
    const double spacing[3] = {1, 1, 1};
    zorvel_options options;
    zorvel_options_init(&options);
    options.padding = padding;
    options.threads = threads;
    ASSERT_EQ(zorvel_model_create(&s, 1, &h.model), ZORVEL_OK);
    ASSERT_EQ(zorvel_plan_create(h.model, cells, spacing, &options, &h.plan), ZORVEL_OK) << zorvel_last_error();
}

std::vector<double> draw_realisation(zorvel_plan *plan, std::uint64_t seed, std::uint64_t realisation) {
    zorvel_noise *noise = nullptr;
    EXPECT_EQ(zorvel_noise_create_counter(seed, &noise), ZORVEL_OK);
    EXPECT_EQ(zorvel_noise_seek(noise, realisation), ZORVEL_OK);
    std::vector<double> field(zorvel_plan_cells(plan));
    EXPECT_EQ(zorvel_plan_draw(plan, noise, field.data()), ZORVEL_OK);
    zorvel_noise_destroy(noise);
    return field;
}

class CounterPlan : public ::testing::TestWithParam<int> {};

TEST_P(CounterPlan, RealisationDrawnAloneIsTheStacksAndTheNoisesConvolution) {
    const zorvel::ChunkLimitForTests small(200);
    Handles h;
    make_plan(GetParam(), 1, h);
    const std::uint64_t seed = (std::uint64_t{1} << 63) + 5;  // beyond any signed seed
    zorvel_noise *noise = nullptr;
    ASSERT_EQ(zorvel_noise_create_counter(seed, &noise), ZORVEL_OK);
    EXPECT_EQ(zorvel_noise_kind(noise), ZORVEL_NOISE_COUNTER);
    std::vector<std::vector<double>> stack(4, std::vector<double>(zorvel_plan_cells(h.plan)));
    for (auto &field : stack) ASSERT_EQ(zorvel_plan_draw(h.plan, noise, field.data()), ZORVEL_OK);
    zorvel_noise_destroy(noise);
    for (std::uint64_t r : {3, 1, 0, 2})
        EXPECT_EQ(bit_differences(draw_realisation(h.plan, seed, r), stack[r]), "") << "realisation " << r;
    // The plan's noise of realisation 2 is positions 0 .. noise_count - 1 of it.
    std::vector<double> w(zorvel_plan_noise_count(h.plan)), field(zorvel_plan_cells(h.plan));
    zorvel::counter_deviates(seed, 2, 0, w.data(), w.size());
    ASSERT_EQ(zorvel_plan_convolve(h.plan, w.data(), field.data()), ZORVEL_OK);
    EXPECT_EQ(bit_differences(field, stack[2]), "");
    EXPECT_NE(bit_differences(stack[0], stack[1]), "");
}

TEST_P(CounterPlan, SameBitsForAnyThreadCount) {
    const zorvel::ChunkLimitForTests small(200);
    std::vector<double> expected;
    for (int threads : {1, 2, 3, 0}) {
        Handles h;
        make_plan(GetParam(), threads, h);
        const std::vector<double> field = draw_realisation(h.plan, 17, 6);
        if (expected.empty()) expected = field;
        EXPECT_EQ(bit_differences(field, expected), "") << threads << " threads";
    }
}

TEST_P(CounterPlan, InterruptedDrawLeavesTheStreamWhereItStood) {
    const zorvel_structure s = zorvel_test::structure(1, 1.0, 5, 3, 2);
    const int cells[3] = {12, 9, 5};
    const double spacing[3] = {1, 1, 1};
    zorvel_options options;
    zorvel_options_init(&options);
    options.padding = GetParam();
    int asked = 0;
    options.progress = [](void *data, double) { return ++*static_cast<int *>(data) == 2 ? 1 : 0; };
    options.progress_data = &asked;
    Handles h;
    ASSERT_EQ(zorvel_model_create(&s, 1, &h.model), ZORVEL_OK);
    ASSERT_EQ(zorvel_plan_create(h.model, cells, spacing, &options, &h.plan), ZORVEL_OK);
    zorvel_noise *noise = nullptr;
    ASSERT_EQ(zorvel_noise_create_counter(21, &noise), ZORVEL_OK);
    ASSERT_EQ(zorvel_noise_seek(noise, 5), ZORVEL_OK);
    std::vector<double> field(zorvel_plan_cells(h.plan));
    EXPECT_EQ(zorvel_plan_draw(h.plan, noise, field.data()), ZORVEL_ERR_INTERRUPTED);
    ASSERT_EQ(zorvel_plan_draw(h.plan, noise, field.data()), ZORVEL_OK);  // asked = 3 onwards: not stopped
    zorvel_noise_destroy(noise);
    Handles plain;
    make_plan(GetParam(), 1, plain);
    EXPECT_EQ(bit_differences(field, draw_realisation(plain.plan, 21, 5)), "");
}

INSTANTIATE_TEST_SUITE_P(Paddings, CounterPlan, ::testing::Values(ZORVEL_PADDING_EXACT, ZORVEL_PADDING_COMPACT),
                         [](const auto &info) { return info.param == ZORVEL_PADDING_EXACT ? "exact" : "compact"; });

TEST(CounterNoiseInterface, OptionsSelectTheKindAndRefuseWhatNeitherTakes) {
    zorvel_options options;
    zorvel_options_init(&options);
    EXPECT_EQ(options.noise, ZORVEL_NOISE_DEFAULT);
    zorvel_noise *noise = nullptr;
    // The default: the spectral stream in exact padding, the counter stream in compact.
    ASSERT_EQ(zorvel_noise_create_for(nullptr, ~std::uint64_t{0}, &noise), ZORVEL_OK);
    EXPECT_EQ(zorvel_noise_kind(noise), ZORVEL_NOISE_SPECTRAL);
    zorvel_noise_destroy(noise);
    options.padding = ZORVEL_PADDING_COMPACT;
    ASSERT_EQ(zorvel_noise_create_for(&options, 3, &noise), ZORVEL_OK);
    EXPECT_EQ(zorvel_noise_kind(noise), ZORVEL_NOISE_COUNTER);
    zorvel_noise_destroy(noise);
    noise = nullptr;
    options.noise = ZORVEL_NOISE_SPECTRAL;
    EXPECT_EQ(zorvel_noise_create_for(&options, 3, &noise), ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("compact padding"), std::string::npos);
    EXPECT_EQ(noise, nullptr);
    options.padding = ZORVEL_PADDING_EXACT;

    options.noise = ZORVEL_NOISE_DOCUMENTED;
    ASSERT_EQ(zorvel_noise_create_for(&options, 7, &noise), ZORVEL_OK);
    EXPECT_EQ(zorvel_noise_kind(noise), ZORVEL_NOISE_DOCUMENTED);
    // The documented stream is a sequence: no realisation to seek.
    EXPECT_EQ(zorvel_noise_seek(noise, 1), ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("zorvel_noise_skip"), std::string::npos);
    zorvel_noise *documented = nullptr;
    ASSERT_EQ(zorvel_noise_create(7, &documented), ZORVEL_OK);
    double a[5], b[5];
    ASSERT_EQ(zorvel_noise_fill(noise, a, 5), ZORVEL_OK);
    ASSERT_EQ(zorvel_noise_fill(documented, b, 5), ZORVEL_OK);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    zorvel_noise_destroy(documented);
    zorvel_noise_destroy(noise);

    noise = nullptr;
    EXPECT_EQ(zorvel_noise_create_for(&options, 2147483563, &noise), ZORVEL_ERR_INPUT);
    EXPECT_EQ(noise, nullptr);
    options.noise = 5;
    EXPECT_EQ(zorvel_noise_create_for(&options, 1, &noise), ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("noise option"), std::string::npos);
    EXPECT_EQ(noise, nullptr);
    // A plan refuses it too, naming it.
    const zorvel_structure s = zorvel_test::structure(1, 1.0, 5, 3, 2);
    const int cells[3] = {4, 4, 4};
    const double spacing[3] = {1, 1, 1};
    zorvel_model *model = nullptr;
    zorvel_plan *plan = nullptr;
    ASSERT_EQ(zorvel_model_create(&s, 1, &model), ZORVEL_OK);
    EXPECT_EQ(zorvel_plan_create(model, cells, spacing, &options, &plan), ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("noise option"), std::string::npos);
    zorvel_model_destroy(model);
    EXPECT_EQ(zorvel_noise_create_counter(1, nullptr), ZORVEL_ERR_INPUT);
}

TEST(CounterNoiseInterface, SkipAndSeekMoveWithoutDrawingAndCloneContinuesAlone) {
    zorvel_noise *noise = nullptr, *copy = nullptr;
    ASSERT_EQ(zorvel_noise_create_counter(11, &noise), ZORVEL_OK);
    ASSERT_EQ(zorvel_noise_seek(noise, 4), ZORVEL_OK);
    ASSERT_EQ(zorvel_noise_skip(noise, 1000), ZORVEL_OK);
    ASSERT_EQ(zorvel_noise_clone(noise, &copy), ZORVEL_OK);
    double got[3], again[3], expected[3];
    ASSERT_EQ(zorvel_noise_fill(noise, got, 3), ZORVEL_OK);
    ASSERT_EQ(zorvel_noise_fill(copy, again, 3), ZORVEL_OK);
    zorvel::counter_deviates(11, 4, 1000, expected, 3);
    EXPECT_EQ(0, std::memcmp(got, expected, sizeof got));
    EXPECT_EQ(0, std::memcmp(again, expected, sizeof got));
    zorvel_noise_destroy(copy);
    zorvel_noise_destroy(noise);
}

}  // namespace
