// The multidimensional transform against a direct DFT sum, in complex and
// real-input mode, forward and inverse, and the promises callers rely on:
// untouched guards, scratch use, degenerate calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <ostream>
#include <vector>

#include "fourt_reference_order.h"
#include "geostat.h"

namespace {

using Exact = std::complex<long double>;
constexpr long double kTwoPiLong = 6.283185307179586476925286766559005768L;
constexpr double kGuard = 12345.5;  // marks values the transform must not write
constexpr int kGuardCount = 4;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Shape {
    std::vector<int> nn;  // all entries are passed; only the first ndim are transformed
    int ndim;
};

// How gtest names a shape: "4x1x3 ndim 2".
void PrintTo(const Shape &shape, std::ostream *out) {
    for (std::size_t d = 0; d < shape.nn.size(); ++d) *out << (d ? "x" : "") << shape.nn[d];
    *out << " ndim " << shape.ndim;
}

long count_values(const Shape &shape) {
    long total = 1;
    for (int d = 0; d < shape.ndim; ++d) total *= shape.nn[d];
    return total;
}

int largest_length(const Shape &shape) { return *std::max_element(shape.nn.begin(), shape.nn.end()); }

int largest_prime_factor(const Shape &shape) {
    int largest = 1;
    for (int d = 0; d < shape.ndim; ++d) {
        int m = shape.nn[d];
        for (int p = 2; p <= m; ++p)
            while (m % p == 0) {
                largest = std::max(largest, p);
                m /= p;
            }
    }
    return largest;
}

// The sum over all subscripts, in long double, with exp(-2 pi i ...) forward.
std::vector<Exact> direct_dft(const std::vector<Exact> &x, const Shape &shape, bool forward) {
    const long total = count_values(shape);
    std::vector<std::vector<Exact>> roots(shape.ndim);
    for (int d = 0; d < shape.ndim; ++d)
        for (int m = 0; m < shape.nn[d]; ++m) {
            const long double angle = (forward ? -kTwoPiLong : kTwoPiLong) * m / shape.nn[d];
            roots[d].emplace_back(std::cos(angle), std::sin(angle));
        }
    std::vector<Exact> result(total);
    for (long k = 0; k < total; ++k) {
        Exact sum = 0;
        for (long j = 0; j < total; ++j) {
            Exact w = 1;
            for (long d = 0, kk = k, jj = j; d < shape.ndim; ++d) {
                const int n = shape.nn[d];
                w *= roots[d][(kk % n) * (jj % n) % n];
                kk /= n;
                jj /= n;
            }
            sum += x[j] * w;
        }
        result[k] = sum;
    }
    return result;
}

// The data arrays with guards at index 0 and after the last value.
struct Data {
    std::vector<double> re, im;
    explicit Data(long total) : re(total + 1 + kGuardCount, kGuard), im(total + 1 + kGuardCount, kGuard) {}
    long total() const { return static_cast<long>(re.size()) - 1 - kGuardCount; }
    Exact at(long j) const { return {re[j + 1], im[j + 1]}; }
    void expect_guards_intact() const {
        for (const auto *v : {&re, &im}) {
            EXPECT_EQ((*v)[0], kGuard);
            for (long j = total() + 1; j < static_cast<long>(v->size()); ++j) EXPECT_EQ((*v)[j], kGuard) << j;
        }
    }
};

// Random input; in real mode the imaginary array holds NaN (it must not be
// read) unless the first length is 1, where it must hold zeros.
Data random_input(const Shape &shape, bool complex_input, unsigned seed) {
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Data data(count_values(shape));
    for (long j = 1; j <= data.total(); ++j) {
        data.re[j] = uniform(engine);
        data.im[j] = complex_input ? uniform(engine) : (shape.nn[0] == 1 ? 0.0 : kNaN);
    }
    return data;
}

std::vector<Exact> input_values(const Data &data, bool complex_input) {
    std::vector<Exact> x(data.total());
    for (long j = 0; j < data.total(); ++j) x[j] = complex_input ? data.at(j) : Exact(data.re[j + 1], 0.0);
    return x;
}

void run(const Shape &shape, Data &data, bool forward, bool complex_input) {
    std::vector<double> workr(largest_length(shape) + 1), worki(largest_length(shape) + 1);
    std::vector<int> nn = shape.nn;
    fourt(data.re.data(), data.im.data(), nn.data(), shape.ndim, forward ? 1 : 0, complex_input ? 1 : 0,
          workr.data(), worki.data());
    EXPECT_EQ(nn, shape.nn);
}

// Largest deviation relative to the largest reference value.
double relative_error(const Data &data, const std::vector<Exact> &reference, long double scale = 1) {
    long double worst = 0, largest = 0;
    for (long j = 0; j < data.total(); ++j) {
        worst = std::max(worst, std::abs(data.at(j) - reference[j] * scale));
        largest = std::max(largest, std::abs(reference[j] * scale));
    }
    return static_cast<double>(worst / largest);
}

// Accuracy of the recurrences: near 1e-15 for small factors, looser for large primes.
double tolerance(const Shape &shape) { return 4e-15 * largest_prime_factor(shape); }

std::string shape_name(const ::testing::TestParamInfo<Shape> &info) {
    std::string name;
    for (int n : info.param.nn) name += std::to_string(n) + "x";
    name.pop_back();
    return name + "_ndim" + std::to_string(info.param.ndim);
}

class TransformOfShape : public ::testing::TestWithParam<Shape> {};

TEST_P(TransformOfShape, MatchesTheDirectSumInBothModesAndDirections) {
    const Shape &shape = GetParam();
    for (bool complex_input : {true, false}) {
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::string(complex_input ? "complex" : "real") + (forward ? " forward" : " inverse"));
            Data data = random_input(shape, complex_input, 7);
            const std::vector<Exact> reference = direct_dft(input_values(data, complex_input), shape, forward);
            run(shape, data, forward, complex_input);
            EXPECT_LT(relative_error(data, reference), tolerance(shape));
            data.expect_guards_intact();
        }
    }
}

TEST_P(TransformOfShape, ForwardThenInverseGivesNtotTimesTheInput) {
    const Shape &shape = GetParam();
    for (bool complex_input : {true, false}) {
        SCOPED_TRACE(complex_input ? "complex" : "real");
        Data data = random_input(shape, complex_input, 11);
        const std::vector<Exact> input = input_values(data, complex_input);
        run(shape, data, true, complex_input);
        run(shape, data, false, true);  // inverse transforms are complex
        EXPECT_LT(relative_error(data, input, count_values(shape)), tolerance(shape));
        data.expect_guards_intact();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TransformOfShape,
    ::testing::Values(
        // First dimension alone: length 2, powers of two, even with odd factors, odd, prime.
        Shape{{2}, 1}, Shape{{4}, 1}, Shape{{16}, 1}, Shape{{128}, 1}, Shape{{6}, 1}, Shape{{12}, 1},
        Shape{{18}, 1}, Shape{{20}, 1}, Shape{{24}, 1}, Shape{{90}, 1}, Shape{{3}, 1}, Shape{{9}, 1},
        Shape{{45}, 1}, Shape{{7}, 1}, Shape{{11}, 1}, Shape{{13}, 1}, Shape{{29}, 1}, Shape{{31}, 1},
        // Later dimensions of length 1, 2, odd, prime and mixed, after every kind of first one.
        Shape{{2, 7}, 2}, Shape{{3, 11}, 2}, Shape{{4, 13}, 2}, Shape{{2, 29}, 2}, Shape{{1, 31}, 2},
        Shape{{5, 2, 2}, 3}, Shape{{2, 1, 7}, 3}, Shape{{1, 1, 7}, 3}, Shape{{1, 4, 3}, 3}, Shape{{7, 3, 4}, 3},
        Shape{{3, 12}, 2}, Shape{{4, 45}, 2}, Shape{{2, 90}, 2}, Shape{{5, 6, 9}, 3},
        // Shapes of the extended-grid kind, and a length-1 middle dimension with ndim 3 and 2.
        Shape{{4, 1, 3}, 3}, Shape{{4, 1, 3}, 2}, Shape{{3, 4, 5}, 3}, Shape{{6, 5, 7}, 3}, Shape{{8, 10, 6}, 3},
        // More than three dimensions.
        Shape{{3, 4, 3, 4}, 4}, Shape{{4, 3, 2, 5}, 4}, Shape{{4, 3, 5, 3}, 4}, Shape{{2, 1, 3, 4}, 4}),
    shape_name);

// Same inputs, same bits: the library's order of work over the lines must not
// change the arithmetic of any value.
TEST(TransformBits, IdenticalToThePlainStageByStageOrder) {
    const std::vector<Shape> shapes = {
        Shape{{1024}, 1},      Shape{{270}, 1},        Shape{{96}, 1},          Shape{{27}, 1},
        Shape{{31}, 1},        Shape{{16, 16, 16}, 3}, Shape{{32, 8, 64}, 3},   Shape{{12, 18, 10}, 3},
        Shape{{30, 36, 20}, 3}, Shape{{27, 25, 49}, 3}, Shape{{64, 48, 40}, 3}, Shape{{1, 90, 90}, 3},
        Shape{{256, 1, 6}, 3}, Shape{{3, 256, 4}, 3},  Shape{{128, 96, 1}, 3},  Shape{{8, 10, 6}, 3}};
    for (const Shape &shape : shapes) {
        for (bool complex_input : {true, false}) {
            for (bool forward : {true, false}) {
                Data data = random_input(shape, complex_input, 13);
                if (!complex_input && shape.nn[0] > 1) std::fill(data.im.begin() + 1, data.im.end() - kGuardCount, 0.25);
                Data expected = data;
                std::vector<double> workr(largest_length(shape) + 1), worki(largest_length(shape) + 1);
                zorvel_test::reference_order_transform(expected.re.data(), expected.im.data(), shape.nn.data(),
                                                       shape.ndim, forward, complex_input, workr.data(),
                                                       worki.data());
                run(shape, data, forward, complex_input);
                EXPECT_EQ(std::memcmp(data.re.data(), expected.re.data(), data.re.size() * sizeof(double)), 0)
                    << shape_name({shape, 0}) << (complex_input ? " complex" : " real") << forward;
                EXPECT_EQ(std::memcmp(data.im.data(), expected.im.data(), data.im.size() * sizeof(double)), 0)
                    << shape_name({shape, 0}) << (complex_input ? " complex" : " real") << forward;
            }
        }
    }
}

// Values known exactly: every operation on them is exact.
TEST(TransformExactValues, LengthTwoImpulsesAndRealLineOfFour) {
    struct Case {
        int length;
        bool complex_input;
        bool forward;
        std::vector<double> re_in, im_in;
        std::vector<double> re_out, im_out;
    };
    const double x0 = 0.75, x1 = -2.5;
    const std::vector<Case> cases = {
        {2, true, true, {x0, x1}, {1.0, 0.5}, {x0 + x1, x0 - x1}, {1.5, 0.5}},
        {2, true, false, {x0, x1}, {1.0, 0.5}, {x0 + x1, x0 - x1}, {1.5, 0.5}},
        {2, false, true, {x0, x1}, {kNaN, kNaN}, {x0 + x1, x0 - x1}, {0.0, 0.0}},
        {2, false, false, {x0, x1}, {kNaN, kNaN}, {x0 + x1, x0 - x1}, {0.0, 0.0}},
        {4, false, true, {0, 1, 0, 0}, {kNaN, kNaN, kNaN, kNaN}, {1, 0, -1, 0}, {0, -1, 0, 1}},
        {4, true, false, {0, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, -1, 0}, {0, 1, 0, -1}},
    };
    for (const Case &c : cases) {
        Data data(c.length);
        std::copy(c.re_in.begin(), c.re_in.end(), data.re.begin() + 1);
        std::copy(c.im_in.begin(), c.im_in.end(), data.im.begin() + 1);
        run(Shape{{c.length}, 1}, data, c.forward, c.complex_input);
        for (long j = 0; j < data.total(); ++j) {
            EXPECT_EQ(data.re[j + 1], c.re_out[j]) << j;
            EXPECT_EQ(data.im[j + 1], c.im_out[j]) << j;
        }
        data.expect_guards_intact();
    }
}

TEST(TransformExactValues, UnitImpulseAtIndexOneGivesOneEverywhere) {
    for (const Shape &shape : {Shape{{6, 5, 7}, 3}, Shape{{8, 10, 6}, 3}, Shape{{64, 1, 9}, 3}}) {
        for (bool complex_input : {true, false}) {
            Data data(count_values(shape));
            std::fill(data.re.begin() + 1, data.re.end() - kGuardCount, 0.0);
            std::fill(data.im.begin() + 1, data.im.end() - kGuardCount, 0.0);
            data.re[1] = 1.0;
            run(shape, data, true, complex_input);
            for (long j = 1; j <= data.total(); ++j) {
                ASSERT_EQ(data.re[j], 1.0) << j;
                ASSERT_EQ(data.im[j], 0.0) << j;
            }
        }
    }
}

// With a first length of 1 the imaginary array is taken as it stands.
TEST(TransformRealMode, FirstLengthOneReadsTheImaginaryArray) {
    const Shape shape{{1, 6, 1}, 3};
    Data data = random_input(shape, true, 3);
    const std::vector<Exact> reference = direct_dft(input_values(data, true), shape, true);
    run(shape, data, true, false);
    EXPECT_LT(relative_error(data, reference), tolerance(shape));
}

// A call that cannot be a transform returns at once and leaves every array as it was.
TEST(TransformDegenerateCalls, TouchNothing) {
    const std::vector<Shape> shapes = {Shape{{4, 3}, 0},  Shape{{4, 3}, -1}, Shape{{0, 3}, 2},
                                       Shape{{-3, 3}, 2}, Shape{{4, 0}, 2},  Shape{{4, 3, -2}, 3},
                                       Shape{{4, -1, -1}, 3}, Shape{{1, 1, 1}, 3}};
    for (const Shape &shape : shapes) {
        for (bool complex_input : {true, false}) {
            Data data(12);
            std::iota(data.re.begin(), data.re.end(), 0.5);
            std::iota(data.im.begin(), data.im.end(), -20.5);
            const Data before = data;
            std::vector<double> workr(6, 1.5), worki(6, 2.5);
            std::vector<int> nn = shape.nn;
            fourt(data.re.data(), data.im.data(), nn.data(), shape.ndim, 1, complex_input ? 1 : 0, workr.data(),
                  worki.data());
            EXPECT_EQ(data.re, before.re) << shape.ndim << " " << nn[0];
            EXPECT_EQ(data.im, before.im) << shape.ndim << " " << nn[0];
            EXPECT_EQ(workr, std::vector<double>(6, 1.5));
            EXPECT_EQ(worki, std::vector<double>(6, 2.5));
        }
    }
}

// Scratch: untouched for powers of two, otherwise used at 1 ... L only, where L
// is the largest length with an odd factor (half the first in real mode).
TEST(TransformWorkArrays, UsedOnlyWithinTheDocumentedExtent) {
    struct Case {
        Shape shape;
        bool complex_input;
        int extent;  // 0: not touched at all
    };
    const std::vector<Case> cases = {
        {{{8, 4, 2}, 3}, true, 0},   {{{8, 4, 2}, 3}, false, 0}, {{{2, 2, 32}, 3}, false, 0},
        {{{10, 4, 3}, 3}, true, 10}, {{{10, 4, 3}, 3}, false, 5}, {{{12}, 1}, false, 6},
        {{{8, 3}, 2}, true, 3},      {{{6, 5, 7}, 3}, false, 7}, {{{7, 1, 2}, 3}, false, 7},
    };
    constexpr double kMark = -7.25;
    for (const Case &c : cases) {
        Data data = random_input(c.shape, c.complex_input, 5);
        const int size = largest_length(c.shape) + 1 + kGuardCount;
        std::vector<double> workr(size, kMark), worki(size, kMark);
        std::vector<int> nn = c.shape.nn;
        fourt(data.re.data(), data.im.data(), nn.data(), c.shape.ndim, 1, c.complex_input ? 1 : 0, workr.data(),
              worki.data());
        for (int j = 0; j < size; ++j) {
            const bool may_change = j >= 1 && j <= c.extent;
            if (may_change) continue;
            EXPECT_EQ(workr[j], kMark) << "extent " << c.extent << " index " << j;
            EXPECT_EQ(worki[j], kMark) << "extent " << c.extent << " index " << j;
        }
        if (c.extent > 0) {
            EXPECT_NE(workr[c.extent], kMark) << "extent " << c.extent;
        }
    }
}

// Lengths with more than twenty prime factors: an impulse at subscript 1
// transforms to exp(-2 pi i k / n), within the drift of the twiddle
// recurrences over a million steps.
TEST(TransformLongLines, ManyFactorsOfTwo) {
    for (int n : {3 << 20, 1 << 22}) {
        for (bool complex_input : {true, false}) {
            std::vector<double> re(n + 1, 0.0), im(n + 1, 0.0), workr(n + 1), worki(n + 1);
            re[2] = 1.0;
            int nn[1] = {n};
            fourt(re.data(), im.data(), nn, 1, 1, complex_input ? 1 : 0, workr.data(), worki.data());
            for (long k = 0; k < n; k += 9973) {
                const long double angle = -kTwoPiLong * k / n;
                EXPECT_NEAR(re[k + 1], static_cast<double>(std::cos(angle)), 2e-10) << n << " " << k;
                EXPECT_NEAR(im[k + 1], static_cast<double>(std::sin(angle)), 2e-10) << n << " " << k;
            }
        }
    }
}

}  // namespace
