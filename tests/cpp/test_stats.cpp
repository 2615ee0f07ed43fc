// Mean and variance imposition and the normal-to-lognormal transform.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <vector>

#include "stats/statistics.h"
#include "test_support.h"
#include "toolsZORVEL.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using zorvel_test::OwnedRecord;
using zorvel_test::run_in_child;

namespace {

// Holds the arrays of a statistic_mod for one test.
struct Stats {
    std::vector<double> means;
    std::vector<double> variances;
    int type = 0;
    statistic_mod get() {
        return {type, means.size() == 1 ? 1 : static_cast<int>(means.size()), means.data(),
                variances.size() == 1 ? 1 : static_cast<int>(variances.size()), variances.data()};
    }
};

// A realization over a copy of `values`, freed at the end of the test.
struct Field : OwnedRecord {
    Field(std::vector<double> values, int code) {
        rec.n = static_cast<int>(values.size());
        rec.code = code;
        rec.vector = static_cast<double *>(std::malloc(values.size() * sizeof(double) + 1));
        for (size_t i = 0; i < values.size(); ++i) rec.vector[i] = values[i];
    }
};

void expect_values(const realization_mod &rec, const std::vector<double> &expected, double tol = 0) {
    ASSERT_EQ(rec.n, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        if (tol == 0) {
            EXPECT_DOUBLE_EQ(rec.vector[i], expected[i]) << i;
        } else {
            EXPECT_NEAR(rec.vector[i], expected[i], tol * std::fabs(expected[i])) << i;
        }
    }
}

// An address-space cap (in a forked child) makes allocations of a few
// gigabytes fail; the sanitizers' shadow memory cannot live under one.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanLimitAddressSpace = false;
#else
constexpr bool kCanLimitAddressSpace = true;
#endif

void limit_address_space() {
    const rlim_t limit = rlim_t{3} << 30;
    const rlimit cap{limit, limit};
    setrlimit(RLIMIT_AS, &cap);
}

constexpr int kTooManyForTheLimit = 450'000'000;  // 3.6 GB of doubles
constexpr int kTwoDoNotFit = 250'000'000;          // 2 GB each: one fits, two do not

}  // namespace

TEST(Addstat2, ScalesAndShiftsInTwoOutputs) {
    Stats stats{{10}, {4}};
    Field in({1, -2, 0.5}, 1);
    OwnedRecord scaled, shifted;
    addstat2(&in, stats.get(), &scaled, &shifted);
    expect_values(scaled.rec, {2, -4, 1});
    expect_values(shifted.rec, {12, 6, 11});
    EXPECT_EQ(scaled->code, 2);
    EXPECT_EQ(shifted->code, 2);
    expect_values(in.rec, {1, -2, 0.5});
    EXPECT_EQ(in->code, 1);
}

TEST(Addstat2, InPlaceOnTheSecondOutputGivesTheSameValues) {
    Stats stats{{10}, {4}};
    Field in({1, -2, 0.5}, 0);
    double *original = in->vector;
    OwnedRecord scaled;
    addstat2(&in, stats.get(), &scaled, &in);
    EXPECT_EQ(in->vector, original);
    expect_values(in.rec, {12, 6, 11});
    expect_values(scaled.rec, {2, -4, 1});
    EXPECT_EQ(in->code, 2);
    EXPECT_EQ(scaled->code, 2);
}

TEST(Addstat2, PerCellMeansAndVariances) {
    Stats per_cell_mean{{1, 2, 3}, {1}};
    Field zeros({0, 0, 0}, 1);
    OwnedRecord scaled, shifted;
    addstat2(&zeros, per_cell_mean.get(), &scaled, &shifted);
    expect_values(shifted.rec, {1, 2, 3});

    Stats per_cell_variance{{5}, {1, 4, 9}};
    Field ones({1, 1, -1}, 1);
    addstat2(&ones, per_cell_variance.get(), &scaled, &shifted);
    expect_values(scaled.rec, {1, 2, -3});
    expect_values(shifted.rec, {6, 7, 2});
}

TEST(Statistics, StageCodeTransitions) {
    const std::pair<int, int> table[] = {{0, 2}, {1, 2}, {2, 2}, {6, 7}, {7, 7},
                                         {3, 3}, {4, 4}, {-1, -1}, {9, 9}};
    Stats stats{{0}, {1}};
    for (const auto &[input, expected] : table) {
        Field in({1}, input);
        OwnedRecord scaled, shifted, single;
        addstat2(&in, stats.get(), &scaled, &shifted);
        addstat(&in, stats.get(), &single);
        EXPECT_EQ(scaled->code, expected) << input;
        EXPECT_EQ(shifted->code, expected) << input;
        EXPECT_EQ(single->code, expected) << input;
    }
}

TEST(Statistics, OutputsFollowTheRecordRule) {
    Stats stats{{1}, {1}};
    Field in({1, 2, 3}, 1);
    double right_length[3] = {0, 0, 0};
    double wrong_length[2] = {7, 7};
    realization_mod kept{3, 0, right_length};
    realization_mod replaced{2, 0, wrong_length};
    addstat2(&in, stats.get(), &kept, &replaced);
    EXPECT_EQ(kept.vector, right_length);
    expect_values(kept, {1, 2, 3});
    EXPECT_NE(replaced.vector, wrong_length);
    EXPECT_EQ(wrong_length[0], 7);  // not written, not released
    expect_values(replaced, {2, 3, 4});
    std::free(replaced.vector);
}

TEST(Addstat, ConvertsLognormalStatisticsToThoseOfTheNormalField) {
    struct Case {
        int type;
        double mean, variance;
        std::vector<double> in, out;
    };
    const Case table[] = {
        {0, 10, 4, {1, -2, 0.5}, {12, 6, 11}},
        {1, 1, 3, {1, 0}, {0.4842628419555296, -0.6931471805599453}},
        {2, 10, 300, {1, 0}, {1.4748952528799508, 0.6989700043360189}},
    };
    for (const Case &c : table) {
        Stats stats{{c.mean}, {c.variance}, c.type};
        Field in(c.in, 1);
        OwnedRecord out;
        addstat(&in, stats.get(), &out);
        SCOPED_TRACE(c.type);
        expect_values(out.rec, c.out, 1e-15);
        EXPECT_EQ(out->code, 2);
    }
}

TEST(Addstat, ConvertsEachCellsOwnStatisticsInPlace) {
    Stats stats{{1, 10}, {3, 300}, 1};
    Field in({1, 0}, 0);
    addstat(&in, stats.get(), &in);
    const double m1 = std::log(1 / std::sqrt(4.0)), v1 = std::log(4.0);
    const double m2 = std::log(10 / std::sqrt(4.0));
    expect_values(in.rec, {std::sqrt(v1) + m1, m2}, 1e-15);
}

TEST(Addstat, UnknownTypeEndsThroughErrorUnlessTheFieldIsEmpty) {
    Stats stats{{1}, {1}, 3};
    Field in({1, 2}, 1);
    OwnedRecord out;
    const auto child = run_in_child([&] { addstat(&in, stats.get(), &out); });
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_EQ(child.err, "Error: Type not defined in addstat\n");

    realization_mod empty{0, 1, nullptr};
    const auto quiet = run_in_child([&] { addstat(&empty, stats.get(), &out); });
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST(Statistics, ExhaustedMemoryEndsTheExportedRoutinesThroughError) {
    if (!kCanLimitAddressSpace) GTEST_SKIP() << "address space cannot be limited here";
    Stats stats{{0}, {2}};
    realization_mod huge{kTooManyForTheLimit, 1, nullptr};
    for (bool two_outputs : {true, false}) {
        const auto child = run_in_child([&] {
            limit_address_space();
            OwnedRecord a, b;
            if (two_outputs) addstat2(&huge, stats.get(), &a, &b);
            else addstat(&huge, stats.get(), &a);
        });
        EXPECT_EQ(child.exit_status, 1);
        EXPECT_EQ(child.err, "Error: No memory available\n");
    }
}

TEST(Statistics, CoreLeavesBothOutputsUntouchedWhenMemoryRunsOut) {
    if (!kCanLimitAddressSpace) GTEST_SKIP() << "address space cannot be limited here";
    const auto child = run_in_child([] {
        limit_address_space();
        Stats stats{{0}, {2}};
        realization_mod big{kTwoDoNotFit, 1, nullptr};
        double storage[1] = {5};
        realization_mod first{0, 9, nullptr};
        realization_mod second{1, 8, storage};
        const bool done = zorvel::impose_statistics(big, stats.get(), first, second);
        const bool untouched = first.n == 0 && first.vector == nullptr && first.code == 9 &&
                               second.n == 1 && second.vector == storage && second.code == 8;
        std::printf("%d %d", done, untouched);
    });
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.out, "0 1");
}

TEST(Nor2log, NaturalAndBaseTenValuesAndCodes) {
    Field natural({0, 1, -1}, 2);
    OwnedRecord out;
    nor2log(&natural, 3, &out);
    expect_values(out.rec, {1, 2.718281828459045, 0.36787944117144233});
    EXPECT_EQ(out->code, 3);

    Field ten({0, 1, 2}, 1);
    nor2log(&ten, 4, &ten);  // in place
    expect_values(ten.rec, {1, 10, 100}, 1e-15);
    EXPECT_EQ(ten->code, 4);
}

TEST(Nor2log, InPlaceMatchesASeparateOutput) {
    Field in({0.3, -2.5, 7.25}, 0);
    Field copy({0.3, -2.5, 7.25}, 0);
    OwnedRecord out;
    nor2log(&copy, 3, &out);
    nor2log(&in, 3, &in);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(in->vector[i], out->vector[i]);
}

TEST(Nor2log, SecondFamilyCodes) {
    const struct {
        int input, typelog, expected;
    } table[] = {{6, 3, 8}, {6, 4, 9}, {7, 3, 8}, {7, 4, 9}, {0, 3, 3}, {1, 4, 4}};
    for (const auto &c : table) {
        Field in({0.5}, c.input);
        OwnedRecord out;
        nor2log(&in, c.typelog, &out);
        EXPECT_EQ(out->code, c.expected) << c.input << " " << c.typelog;
    }
}

TEST(Nor2log, RefusesFieldsThatAreNotNormal) {
    for (int code : {3, 4, 5, 8, 9, -1}) {
        Field in({0.5, 1.5}, code);
        CaptureStdout();
        nor2log(&in, 3, &in);
        EXPECT_EQ(GetCapturedStdout(), "Input is not normal in nor2log") << code;
        expect_values(in.rec, {0.5, 1.5});
        EXPECT_EQ(in->code, code);

        OwnedRecord separate;
        separate->code = 42;
        CaptureStdout();
        EXPECT_EQ(zorvel::to_lognormal(in.rec, 4, separate.rec), zorvel::LognormalStatus::not_normal);
        GetCapturedStdout();
        EXPECT_EQ(separate->n, 0);
        EXPECT_EQ(separate->vector, nullptr);
        EXPECT_EQ(separate->code, 42);
    }
}

TEST(Nor2log, UnexpectedBaseSetsTheCodeAndWritesNoValue) {
    Field normal({0.5, 1.5}, 0);
    CaptureStdout();
    nor2log(&normal, 5, &normal);
    EXPECT_EQ(GetCapturedStdout(), "Unexpected case in nor2log");
    EXPECT_EQ(normal->code, 5);
    expect_values(normal.rec, {0.5, 1.5});

    Field second_family({0.5}, 6);
    CaptureStdout();
    nor2log(&second_family, 5, &second_family);
    EXPECT_EQ(GetCapturedStdout(), "Unexpected case in nor2log");
    EXPECT_EQ(second_family->code, 6);

    realization_mod empty{0, 1, nullptr};
    CaptureStdout();
    nor2log(&empty, 5, &empty);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(empty.code, 5);
}

TEST(Nor2log, ExhaustedMemoryIsReportedAndTheOutputKept) {
    if (!kCanLimitAddressSpace) GTEST_SKIP() << "address space cannot be limited here";
    const auto child = run_in_child([] {
        limit_address_space();
        realization_mod huge{kTooManyForTheLimit, 1, nullptr};
        realization_mod out{0, 7, nullptr};
        nor2log(&huge, 3, &out);
        std::printf("|%d %d %s", out.n, out.code, out.vector ? "set" : "none");
    });
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.out, "No memory available|0 7 none");
}
