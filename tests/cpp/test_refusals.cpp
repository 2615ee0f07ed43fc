// Inputs of the zorvel_ interface that once gave silent wrong results (a
// non-finite field, a wrapped skip, a crash on a destroyed handle, a process
// killed by a file-size limit): each is now a failure status whose sentence
// names the item, with nothing written.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"
#include "zorvel/zorvel.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const int kCells[3] = {8, 6, 4};
const double kSpacing[3] = {1.0, 1.0, 1.0};

zorvel_structure exponential(double weight = 1.0, double length = 3.0) {
    return zorvel_structure{weight, ZORVEL_MODEL_EXPONENTIAL, 1.0, {length, length, length}, {1, 0, 0}, {0, 1, 0}};
}

// A plan of the small grid, released at the end of a case.
struct SmallPlan {
    zorvel_model *model = nullptr;
    zorvel_plan *plan = nullptr;
    SmallPlan() {
        const zorvel_structure s = exponential();
        EXPECT_EQ(zorvel_model_create(&s, 1, &model), ZORVEL_OK);
        EXPECT_EQ(zorvel_plan_create(model, kCells, kSpacing, nullptr, &plan), ZORVEL_OK);
    }
    ~SmallPlan() {
        zorvel_plan_destroy(plan);
        zorvel_model_destroy(model);
    }
};

struct Refusal {
    const char *name;
    zorvel_status status;
    const char *words;  // in zorvel_last_error()
    std::function<zorvel_status()> call;
};

std::vector<double> zeros(std::size_t count) { return std::vector<double>(count, 0.0); }

zorvel_status darcy_with_gradient(double jx) {
    std::vector<double> lnk = zeros(8 * 6 * 4), head = zeros(8 * 6 * 4);
    const double gradient[3] = {jx, 0.0, 0.0};
    const zorvel_darcy_fields out = {nullptr, head.data(), {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};
    return zorvel_darcy(lnk.data(), kCells, kSpacing, gradient, 1, &out);
}

zorvel_status model_of(const zorvel_structure &s) {
    zorvel_model *model = nullptr;
    const zorvel_status status = zorvel_model_create(&s, 1, &model);
    zorvel_model_destroy(model);
    return status;
}

TEST(Refusals, NonFiniteOrOverflowingInputsAreRefusedNamingTheItem) {
    const Refusal cases[] = {
        {"lognormal mean 800", ZORVEL_ERR_INPUT, "the mean 800",
         [] { return zorvel_check_statistics(800.0, 0.5, ZORVEL_KIND_LOGNORMAL); }},
        {"lognormal variance 1e6", ZORVEL_ERR_INPUT, "the variance 1e+06",
         [] { return zorvel_check_statistics(0.0, 1e6, ZORVEL_KIND_LOGNORMAL); }},
        {"base-10 mean 300", ZORVEL_ERR_INPUT, "base-10 lognormal",
         [] { return zorvel_check_statistics(300.0, 1.0, ZORVEL_KIND_LOG10NORMAL); }},
        {"weight 1e308", ZORVEL_ERR_INPUT, "the weights sum to 1e+308", [] { return model_of(exponential(1e308)); }},
        {"subnormal length", ZORVEL_ERR_INPUT, "below the smallest normal double",
         [] { return model_of(exponential(1.0, 1e-310)); }},
        {"gradient 1e308", ZORVEL_ERR_INPUT, "head gradient's component along x is 1e+308",
         [] { return darcy_with_gradient(1e308); }},
        {"gradient nan", ZORVEL_ERR_INPUT, "head gradient's component along x is nan",
         [] { return darcy_with_gradient(kNaN); }},
        {"NaN noise to convolve", ZORVEL_ERR_INPUT, "zorvel_plan_convolve: the white noise at position 5 is nan",
         [] {
             SmallPlan p;
             std::vector<double> noise = zeros(zorvel_plan_noise_count(p.plan)), field = zeros(8 * 6 * 4);
             noise[5] = kNaN;
             return zorvel_plan_convolve(p.plan, noise.data(), field.data());
         }},
        {"noise of 1e308 to convolve", ZORVEL_ERR_INPUT, "the field overflowed",
         [] {
             SmallPlan p;
             std::vector<double> noise(zorvel_plan_noise_count(p.plan), 1e308), field = zeros(8 * 6 * 4);
             return zorvel_plan_convolve(p.plan, noise.data(), field.data());
         }},
        {"transform that overflows", ZORVEL_ERR_INPUT, "transformed field value at position 1 is inf",
         [] {
             std::vector<double> in = {0.0, 800.0}, out = zeros(2);
             return zorvel_field_transform(in.data(), out.data(), 2, 0.0, 1.0, ZORVEL_KIND_LOGNORMAL, 1);
         }},
        {"skip that does not fit", ZORVEL_ERR_SIZE, "beyond the stream's reach",
         [] {
             zorvel_noise *stream = nullptr;
             zorvel_noise_create(7, &stream);
             const zorvel_status status = zorvel_noise_skip(stream, SIZE_MAX);
             zorvel_noise_destroy(stream);
             return status;
         }},
        {"documented skip of 2^61, centuries of work", ZORVEL_ERR_SIZE,
         "2305843009213693952 deviates of the documented stream would take about",
         [] {
             zorvel_noise *stream = nullptr;
             zorvel_noise_create(7, &stream);
             const zorvel_status status = zorvel_noise_skip(stream, std::size_t{1} << 61);
             zorvel_noise_destroy(stream);
             return status;
         }},
        {"documented skip just past a minute's, judged whole", ZORVEL_ERR_SIZE,
         "the counter stream (noise=\"counter\") or the spectral one reaches any realisation at once",
         [] {
             zorvel_noise *stream = nullptr;
             zorvel_noise_create(7, &stream);
             const zorvel_status status = zorvel_noise_check_skip(stream, ZORVEL_NOISE_DOCUMENTED_SKIP_MAX + 1);
             zorvel_noise_destroy(stream);
             return status;
         }},
        {"conditioning count no memory indexes", ZORVEL_ERR_SIZE, "more than memory can index",
         [] {
             SmallPlan p;
             const double point[3] = {0.5, 0.5, 0.5};
             zorvel_conditioning *c = nullptr;
             return zorvel_conditioning_create(p.plan, point, SIZE_MAX / 4, &c);
         }},
        {"conditioning value 1e308", ZORVEL_ERR_INPUT, "the kriging overflowed",
         [] {
             SmallPlan p;
             const double points[6] = {0.5, 0.5, 0.5, 3.5, 2.5, 1.5};
             const double values[2] = {1e308, -1e308};
             zorvel_conditioning *c = nullptr;
             EXPECT_EQ(zorvel_conditioning_create(p.plan, points, 2, &c), ZORVEL_OK);
             std::vector<double> kriged = zeros(8 * 6 * 4);
             const zorvel_status status = zorvel_conditioning_krige(c, values, kriged.data());
             zorvel_conditioning_destroy(c);
             return status;
         }},
    };
    for (const Refusal &c : cases) {
        EXPECT_EQ(c.call(), c.status) << c.name;
        EXPECT_NE(std::string(zorvel_last_error()).find(c.words), std::string::npos)
            << c.name << ": " << zorvel_last_error();
    }
}

// The minute's limit is the documented stream's, which steps through what it
// skips; the counter stream reaches any position at once.
TEST(Refusals, OnlyTheDocumentedStreamRefusesAFarSkip) {
    zorvel_noise *documented = nullptr, *counter = nullptr;
    ASSERT_EQ(zorvel_noise_create(7, &documented), ZORVEL_OK);
    ASSERT_EQ(zorvel_noise_create_counter(7, &counter), ZORVEL_OK);
    EXPECT_EQ(zorvel_noise_check_skip(documented, ZORVEL_NOISE_DOCUMENTED_SKIP_MAX), ZORVEL_OK);
    EXPECT_EQ(zorvel_noise_check_skip(counter, ZORVEL_NOISE_SKIP_MAX), ZORVEL_OK);
    EXPECT_EQ(zorvel_noise_skip(counter, ZORVEL_NOISE_SKIP_MAX), ZORVEL_OK);
    EXPECT_EQ(zorvel_noise_check_skip(counter, ZORVEL_NOISE_SKIP_MAX + 1), ZORVEL_ERR_SIZE);
    zorvel_noise_destroy(documented);
    zorvel_noise_destroy(counter);
}

#if defined(__SANITIZE_ADDRESS__)
#define ZORVEL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEL_UNDER_ASAN 1
#endif
#endif

// A handle used after its destroy is read after it was freed: AddressSanitizer
// reports that itself, so the detection is tested without it.
#ifndef ZORVEL_UNDER_ASAN
TEST(Refusals, DestroyedHandlesAreRefusedNotUsed) {
    zorvel_noise *stream = nullptr;
    ASSERT_EQ(zorvel_noise_create(7, &stream), ZORVEL_OK);
    zorvel_noise_destroy(stream);
    double value = 0.0;
    EXPECT_EQ(zorvel_noise_fill(stream, &value, 1), ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("destroyed already"), std::string::npos);
    EXPECT_EQ(zorvel_noise_skip(stream, 1), ZORVEL_ERR_INPUT);
    zorvel_noise_destroy(stream);  // a second destroy is ignored, not a double free
    EXPECT_NE(std::string(zorvel_last_error()).find("zorvel_noise_destroy"), std::string::npos);

    SmallPlan p;
    zorvel_plan *plan = p.plan;
    zorvel_model *model = p.model;
    zorvel_plan_destroy(plan);
    std::vector<double> field = zeros(8 * 6 * 4), noise = zeros(4096);
    EXPECT_EQ(zorvel_plan_convolve(plan, noise.data(), field.data()), ZORVEL_ERR_INPUT);
    EXPECT_EQ(zorvel_plan_cells(plan), 0u);
    zorvel_model_destroy(model);
    zorvel_plan *again = nullptr;
    EXPECT_EQ(zorvel_plan_create(model, kCells, kSpacing, nullptr, &again), ZORVEL_ERR_INPUT);
    p.plan = nullptr;
    p.model = nullptr;
}
#endif

// Under a file-size limit the writers once let SIGXFSZ end the calling process
// and left their temporary file behind.
TEST(Refusals, AFileSizeLimitIsAnIoFailureThatLeavesNoFile) {
    zorvel_test::TempWorkDir dir;
    const std::vector<double> values(1 << 16, 0.5);  // 512 KiB
    const auto child = zorvel_test::run_in_child([&] {
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int cells[3] = {1 << 8, 1 << 8, 1};
        const zorvel_status statuses[3] = {zorvel_write_binary("field.bin", values.data(), values.size()),
                                           zorvel_write_text("field.txt", values.data(), values.size(),
                                                             ZORVEL_TEXT_FULL),
                                           zorvel_write_npy("field.npy", cells, values.data())};
        for (zorvel_status status : statuses)
            if (status != ZORVEL_ERR_IO) _exit(2);
        if (std::string(zorvel_last_error()).find("field.npy") == std::string::npos) _exit(3);
        _exit(0);
    });
    EXPECT_EQ(child.exit_status, 0) << child.err;  // not killed by the signal, every write refused
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "a file or a .part was left";
}

}  // namespace
