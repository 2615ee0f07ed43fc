// White noise: the uniform generator, the Gaussian deviates and their spare.
#include <gtest/gtest.h>

#include <vector>

#include "noise/deviates.h"
#include "test_support.h"
#include "toolsZORVEL.h"

using zorvel_test::OwnedRecord;
using zorvel_test::run_in_child;

namespace {

const std::vector<double> kSeedOne = {-0.9833774630937748, -0.8557007684608668, 0.21422126946558429,
                                      -0.8026744985153312, 0.7088522641186169, -0.05981592036967217};
const std::vector<double> kSeedFive = {0.011456891340109824, -0.18108735175457763,
                                       -0.3598347921399384, -0.7361116962786831};

void expect_values(const realization_mod &rec, const std::vector<double> &expected) {
    ASSERT_EQ(rec.n, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(rec.vector[i], expected[i], 1e-12) << i;
}

class WhiteNoise : public ::testing::Test {
  protected:
    void SetUp() override { zorvel::reset_spare_deviate(); }  // as in a fresh process
};

}  // namespace

TEST_F(WhiteNoise, SeedsOneZeroAndMinusOneGiveTheSameSixDeviates) {
    for (long start : {1L, 0L, -1L}) {
        zorvel::reset_spare_deviate();
        OwnedRecord noise;
        long seed = start;
        generate(&seed, 6, &noise);
        expect_values(noise.rec, kSeedOne);
        EXPECT_EQ(noise->code, 0);
        EXPECT_EQ(seed, 689175412) << "seed " << start;
    }
}

TEST_F(WhiteNoise, SeedsFiveAndMinusFiveGiveTheSameStream) {
    for (long start : {5L, -5L}) {
        zorvel::reset_spare_deviate();
        OwnedRecord noise;
        long seed = start;
        generate(&seed, 4, &noise);
        expect_values(noise.rec, kSeedFive);
    }
}

TEST_F(WhiteNoise, SpareOfAnOddCountOpensTheNextCall) {
    OwnedRecord first, second, third;
    long seed = 1;
    generate(&seed, 5, &first);
    expect_values(first.rec, std::vector<double>(kSeedOne.begin(), kSeedOne.begin() + 5));

    seed = 1;
    generate(&seed, 6, &second);
    std::vector<double> shifted = {kSeedOne[5]};
    shifted.insert(shifted.end(), kSeedOne.begin(), kSeedOne.begin() + 5);
    expect_values(second.rec, shifted);

    // The spare is pending again: a one-value call returns it without drawing.
    seed = 1;
    generate(&seed, 1, &third);
    EXPECT_NEAR(third->vector[0], kSeedOne[5], 1e-12);
}

TEST_F(WhiteNoise, FirstUniformDeviatesAfterReseedWithOne) {
    long idum = -1, idum2 = 0, iy = 0, iv[32] = {};
    EXPECT_NEAR(ran2(&idum, &idum2, &iy, iv), 0.2853808990946861, 1e-15);
    EXPECT_NEAR(ran2(&idum, &idum2, &iy, iv), 0.2533581892659171, 1e-15);
    EXPECT_NEAR(ran2(&idum, &idum2, &iy, iv), 0.09346853100919404, 1e-15);
}

TEST_F(WhiteNoise, RecordIsFilledByTheRule) {
    // Code reset to 0; a vector of the right length is written in place.
    double storage[4] = {9, 9, 9, 9};
    realization_mod rec{4, 3, storage};
    long seed = 5;
    generate(&seed, 4, &rec);
    EXPECT_EQ(rec.vector, storage);
    EXPECT_EQ(rec.code, 0);
    expect_values(rec, kSeedFive);

    // A vector of another length is replaced, not released (it is still ours).
    double small[2] = {7, 7};
    realization_mod other{2, 1, small};
    seed = 5;
    generate(&seed, 4, &other);
    EXPECT_NE(other.vector, small);
    EXPECT_EQ(small[0], 7);
    expect_values(other, kSeedFive);
    std::free(other.vector);
}

TEST_F(WhiteNoise, CountOfZeroDrawsNothingAndKeepsTheSpare) {
    OwnedRecord odd, empty, next;
    long seed = 1;
    generate(&seed, 5, &odd);
    seed = 1;
    generate(&seed, 0, &empty);
    EXPECT_EQ(empty->n, 0);
    EXPECT_EQ(empty->code, 0);
    seed = 1;
    generate(&seed, 1, &next);
    EXPECT_NEAR(next->vector[0], kSeedOne[5], 1e-12);  // still pending
}

TEST_F(WhiteNoise, SeedsBeyondTheGeneratorsRangeAreRefused) {
    for (long bad : {2147483563L, -2147483563L, 9000000000000000000L}) {
        double storage[3] = {1, 2, 3};
        realization_mod rec{3, 1, storage};
        const auto child = run_in_child([&] {
            long seed = bad;
            generate(&seed, 3, &rec);
            std::printf("|n=%d vector=%s", rec.n, rec.vector ? "set" : "none");
        });
        EXPECT_EQ(child.exit_status, 0);
        EXPECT_NE(child.out.find("seed out of range"), std::string::npos) << child.out;
        EXPECT_NE(child.out.find("|n=0 vector=none"), std::string::npos) << child.out;
    }
    // The largest accepted magnitude still draws.
    OwnedRecord noise;
    long seed = -2147483562L;
    generate(&seed, 2, &noise);
    EXPECT_EQ(noise->n, 2);
}
