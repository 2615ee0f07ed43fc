// The half-spectrum (FFTW) path: its transforms against a direct DFT, and its
// fields against the reference convolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>
#include <ostream>
#include <string>
#include <memory>
#include <vector>

#include "engine_vario.h"
#include "base/extended_grid.h"
#include "engine/noise_source_kinds.h"
#include "engine/plan.h"
#include "model/covariance_model.h"
#include "fft/real_fft3d.h"
#include "fft/transform.h"
#include "test_support.h"
#include "toolsZORVEL.h"
#include "base/settings.h"

using zorvel::PaddedLayout;

namespace {

struct Shape {
    int n0, n1, n2;
};

void PrintTo(const Shape &s, std::ostream *out) { *out << s.n0 << "x" << s.n1 << "x" << s.n2; }

// Direct forward DFT of a real grid (x fastest), full spectrum.
std::vector<std::complex<double>> direct_dft(const std::vector<double> &x, const Shape &s) {
    const double two_pi = 2.0 * std::acos(-1.0);
    std::vector<std::complex<double>> out(x.size());
    for (int k2 = 0; k2 < s.n2; ++k2)
        for (int k1 = 0; k1 < s.n1; ++k1)
            for (int k0 = 0; k0 < s.n0; ++k0) {
                std::complex<double> sum = 0;
                for (int c = 0; c < s.n2; ++c)
                    for (int b = 0; b < s.n1; ++b)
                        for (int a = 0; a < s.n0; ++a) {
                            const double phase = two_pi * (double(a) * k0 / s.n0 + double(b) * k1 / s.n1 +
                                                           double(c) * k2 / s.n2);
                            sum += x[a + s.n0 * (b + s.n1 * c)] * std::polar(1.0, -phase);
                        }
                out[k0 + s.n0 * (k1 + s.n1 * k2)] = sum;
            }
    return out;
}

std::vector<double> random_values(std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    std::vector<double> v(count);
    for (auto &x : v) x = normal(engine);
    return v;
}

const std::vector<Shape> kShapes = {{1, 1, 1}, {2, 1, 1}, {7, 1, 1}, {8, 6, 1}, {1, 5, 4},
                                    {5, 1, 6}, {6, 5, 7}, {4, 3, 2}, {9, 4, 3}, {13, 2, 11}};

}  // namespace

class HalfSpectrum : public ::testing::TestWithParam<Shape> {};

TEST_P(HalfSpectrum, ForwardMatchesDirectSumAndRoundTripScalesByNodeCount) {
    if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    const Shape s = GetParam();
    const PaddedLayout layout{s.n0, s.n1, s.n2};
    const std::size_t ntot = std::size_t(s.n0) * s.n1 * s.n2;
    // Input only in a corner of the rows (the rest zero), as the noise has it.
    const int rows_y = std::max(1, s.n1 - 1), rows_z = std::max(1, s.n2 - 2);
    auto x = random_values(ntot, 11);
    for (int c = 0; c < s.n2; ++c)
        for (int b = 0; b < s.n1; ++b)
            if (b >= rows_y || c >= rows_z)
                for (int a = 0; a < s.n0; ++a) x[a + s.n0 * (b + s.n1 * c)] = 0.0;
    double *data = zorvel::allocate_padded(layout);
    zorvel::HalfSpectrumTransform transform(data, layout, rows_y, rows_z);
    ASSERT_TRUE(transform.ready());
    std::fill(data, data + layout.doubles(), 0.0);
    for (int c = 0; c < s.n2; ++c)
        for (int b = 0; b < s.n1; ++b)
            for (int a = 0; a < s.n0; ++a) data[layout.row(b, c) + a] = x[a + s.n0 * (b + s.n1 * c)];

    transform.forward(2);
    const auto expected = direct_dft(x, s);
    for (int c = 0; c < s.n2; ++c)
        for (int b = 0; b < s.n1; ++b)
            for (std::size_t u = 0; u < layout.half(); ++u) {
                const auto e = expected[u + s.n0 * (b + s.n1 * c)];
                EXPECT_NEAR(data[layout.row(b, c) + 2 * u], e.real(), 1e-12 * ntot);
                EXPECT_NEAR(data[layout.row(b, c) + 2 * u + 1], e.imag(), 1e-12 * ntot);
            }

    transform.inverse(3);
    for (int c = 0; c < rows_z; ++c)
        for (int b = 0; b < rows_y; ++b)
            for (int a = 0; a < s.n0; ++a)
                EXPECT_NEAR(data[layout.row(b, c) + a] / double(ntot), x[a + s.n0 * (b + s.n1 * c)], 1e-13);
    std::free(data);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HalfSpectrum, ::testing::ValuesIn(kShapes));

TEST(TransformSeam, FftwBackendGivesTheReferenceSpectrumAndInverse) {
    if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    struct Case {
        Shape shape;
        int ndim;
    };
    for (const Case c : {Case{{8, 1, 1}, 1}, Case{{6, 5, 1}, 2}, Case{{1, 4, 6}, 3}, Case{{5, 1, 4}, 3},
                         Case{{4, 6, 10}, 3}, Case{{7, 3, 1}, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.shape.n0 << "x" << c.shape.n1 << "x" << c.shape.n2);
        int n[3] = {c.shape.n0, c.shape.n1, c.shape.n2};
        const std::size_t ntot = std::size_t(n[0]) * n[1] * n[2];
        const auto x = random_values(ntot + 1, 17);
        std::vector<double> re_ref(x), im_ref(ntot + 1, 0.0), re(x), im(ntot + 1, 0.0);
        std::vector<double> workr(11), worki(11);
        fourt(re_ref.data(), im_ref.data(), n, c.ndim, 1, 0, workr.data(), worki.data());
        unsetenv("ZORVEL_FFT");
        zorvel::forward_real_transform(re.data(), im.data(), n, c.ndim, workr.data(), worki.data());
        for (std::size_t m = 1; m <= ntot; ++m) {
            EXPECT_NEAR(re[m], re_ref[m], 1e-12 * ntot);
            EXPECT_NEAR(im[m], im_ref[m], 1e-12 * ntot);
        }
        EXPECT_EQ(re[0], x[0]);  // index 0 takes no part
        fourt(re_ref.data(), im_ref.data(), n, c.ndim, 0, 1, workr.data(), worki.data());
        zorvel::inverse_complex_transform(re.data(), im.data(), n, c.ndim, workr.data(), worki.data());
        for (std::size_t m = 1; m <= ntot; ++m) EXPECT_NEAR(re[m], re_ref[m], 1e-12 * ntot * ntot);
    }
}

TEST(EvenGridSpectrum, EqualsTheTransformOfTheEvenExtension) {
    if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    for (const Shape s : {Shape{8, 6, 4}, Shape{2, 1, 10}, Shape{1, 4, 1}, Shape{6, 2, 2}}) {
        const int n[3] = {s.n0, s.n1, s.n2};
        std::size_t m[3];
        for (int d = 0; d < 3; ++d) m[d] = n[d] == 1 ? 1 : n[d] / 2 + 1;
        const auto half = random_values(m[0] * m[1] * m[2], 5);
        auto fold = [](int k, int size) { return k <= size / 2 ? k : size - k; };
        std::vector<double> full(std::size_t(s.n0) * s.n1 * s.n2);
        for (int c = 0; c < s.n2; ++c)
            for (int b = 0; b < s.n1; ++b)
                for (int a = 0; a < s.n0; ++a)
                    full[a + s.n0 * (b + s.n1 * c)] =
                        half[fold(a, s.n0) + m[0] * (fold(b, s.n1) + m[1] * fold(c, s.n2))];
        std::vector<double> spectrum = half;
        ASSERT_TRUE(zorvel::even_grid_spectrum(spectrum.data(), n));
        const auto expected = direct_dft(full, s);
        for (std::size_t c = 0; c < m[2]; ++c)
            for (std::size_t b = 0; b < m[1]; ++b)
                for (std::size_t a = 0; a < m[0]; ++a) {
                    const auto e = expected[a + s.n0 * (b + s.n1 * c)];
                    EXPECT_NEAR(spectrum[a + m[0] * (b + m[1] * c)], e.real(), 1e-11);
                    EXPECT_NEAR(e.imag(), 0.0, 1e-11);
                }
    }
}

namespace {

struct ConvolutionCase {
    grid_mod grid;
    std::vector<zorvel_test::Structure> structures;
};

void PrintTo(const ConvolutionCase &c, std::ostream *out) {
    *out << c.grid.NX << "x" << c.grid.NY << "x" << c.grid.NZ << ", " << c.structures.size()
         << " structure(s)";
}

std::vector<double> reference_field(const ConvolutionCase &test, const std::vector<double> &noise, int n[3]) {
    setenv("ZORVEL_FFT", "fourt", 1);
    zorvel_test::VarioArrays vario(test.structures);
    const vario_mod v = vario.record();
    realization_mod in{int(noise.size()), 0, const_cast<double *>(noise.data())};
    zorvel_test::OwnedRecord out;
    n[0] = n[1] = n[2] = 0;
    ZORVEL2(v, test.grid, n, &in, &out);
    unsetenv("ZORVEL_FFT");
    return std::vector<double>(out->vector, out->vector + out->n);
}

// The half-spectrum plan of the prepared structures on the extended grid n.
std::unique_ptr<zorvel::Plan> fast_plan(const ConvolutionCase &test, const int n[3], int threads) {
    zorvel_test::VarioArrays vario(test.structures);
    EXPECT_TRUE(vario.prepare());
    zorvel::PlanSettings settings;
    settings.transform = zorvel::FftBackend::fftw;
    settings.threads = threads;
    settings.padding = zorvel::Padding::compact;
    settings.extended = {n[0], n[1], n[2]};
    std::unique_ptr<zorvel::Plan> plan;
    EXPECT_EQ(zorvel::Plan::create(zorvel::CovarianceModel::from_prepared_record(vario.record()), test.grid,
                                   settings, plan),
              ZORVEL_OK);
    return plan;
}

// The given noise into the caller's field.
zorvel_status convolve(zorvel::Plan &plan, const double *noise, double *field) {
    zorvel::GivenNoise source(noise);
    zorvel::FieldSink sink = zorvel::FieldSink::copy(field);
    return plan.run(source, sink);
}

// The plan's last draw: the work array handed over as the field.
zorvel_status convolve_once(zorvel::Plan &plan, const double *noise, double **field) {
    zorvel::GivenNoise source(noise);
    zorvel::FieldSink sink = zorvel::FieldSink::last_draw();
    const zorvel_status status = plan.run(source, sink);
    if (status == ZORVEL_OK) *field = sink.release();
    return status;
}

std::vector<double> fast_field(const ConvolutionCase &test, const std::vector<double> &noise, const int n[3],
                               int threads) {
    const auto plan = fast_plan(test, n, threads);
    std::vector<double> field(noise.size());
    EXPECT_EQ(convolve(*plan, noise.data(), field.data()), ZORVEL_OK);
    return field;
}

std::vector<double> fast_field_in_place(const ConvolutionCase &test, const std::vector<double> &noise,
                                        const int n[3]) {
    const auto plan = fast_plan(test, n, 1);
    double *field = nullptr;
    EXPECT_EQ(convolve_once(*plan, noise.data(), &field), ZORVEL_OK);
    std::vector<double> values(field, field + noise.size());
    std::free(field);
    return values;
}

// Structure{type, weight, first axis, second axis, lengths}.
const std::vector<zorvel_test::Structure> kAligned = {{1, 1.0, {1, 0, 0}, {0, 1, 0}, {6, 3, 2}}};
const std::vector<zorvel_test::Structure> kTiltedPair = {{1, 0.7, {1, 1, 0.5}, {-1, 1, 0}, {5, 2, 3}},
                                                         {3, 0.3, {0, 1, 1}, {0, -1, 1}, {4, 4, 2}}};

}  // namespace

class FastConvolution : public ::testing::TestWithParam<ConvolutionCase> {};

TEST_P(FastConvolution, AgreesWithTheReferencePathAndIgnoresThreadCount) {
    if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    const ConvolutionCase test = GetParam();
    const std::size_t cells = std::size_t(test.grid.NX) * test.grid.NY * test.grid.NZ;
    const auto noise = random_values(cells, 3);
    int n[3];
    const auto reference = reference_field(test, noise, n);
    ASSERT_EQ(reference.size(), cells);
    double largest = 0;
    for (double v : reference) largest = std::max(largest, std::fabs(v));

    const auto single = fast_field(test, noise, n, 1);
    for (std::size_t i = 0; i < cells; ++i) EXPECT_NEAR(single[i], reference[i], 1e-12 * largest) << i;
    for (int threads : {2, 5}) EXPECT_EQ(fast_field(test, noise, n, threads), single) << threads << " threads";
    EXPECT_EQ(fast_field_in_place(test, noise, n), single);
}

TEST(PlanOptions, GivenExtendedGridMustHoldTheGridAndALastDrawSpendsThePlan) {
    if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    const ConvolutionCase test{{9, 7, 5, 1.0, 1.0, 1.0, 0, 0, 0}, kAligned};
    zorvel_test::VarioArrays vario(test.structures);
    ASSERT_TRUE(vario.prepare());
    const auto model = zorvel::CovarianceModel::from_prepared_record(vario.record());
    zorvel::PlanSettings settings;
    settings.padding = zorvel::Padding::compact;
    settings.extended = {9, 6, 5};
    std::unique_ptr<zorvel::Plan> plan;
    EXPECT_EQ(zorvel::Plan::create(model, test.grid, settings, plan), ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("along y"), std::string::npos) << zorvel_last_error();
    EXPECT_EQ(plan, nullptr);

    settings.extended = {9, 7, 5};  // odd and no larger than the grid: used as given
    ASSERT_EQ(zorvel::Plan::create(model, test.grid, settings, plan), ZORVEL_OK);
    EXPECT_EQ(std::vector<int>(plan->extended(), plan->extended() + 3), (std::vector<int>{9, 7, 5}));
    const auto noise = random_values(9 * 7 * 5, 4);
    std::vector<double> field(noise.size());
    ASSERT_EQ(convolve(*plan, noise.data(), field.data()), ZORVEL_OK);
    double *last = nullptr;
    ASSERT_EQ(convolve_once(*plan, noise.data(), &last), ZORVEL_OK);
    EXPECT_EQ(std::vector<double>(last, last + noise.size()), field);
    std::free(last);
    EXPECT_EQ(convolve(*plan, noise.data(), field.data()), ZORVEL_ERR_INPUT);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FastConvolution,
    ::testing::Values(ConvolutionCase{{9, 7, 5, 1.0, 1.0, 1.0, 0, 0, 0}, kAligned},
                      ConvolutionCase{{9, 7, 5, 1.0, 0.5, 2.0, 0, 0, 0}, kTiltedPair},
                      ConvolutionCase{{1, 6, 5, 1.0, 1.0, 1.0, 0, 0, 0}, kTiltedPair},
                      ConvolutionCase{{8, 1, 7, 1.0, 1.0, 1.0, 0, 0, 0}, kTiltedPair},
                      ConvolutionCase{{13, 1, 1, 1.0, 1.0, 1.0, 0, 0, 0}, kAligned},
                      ConvolutionCase{{2, 11, 1, 1.0, 1.0, 1.0, 0, 0, 0}, kAligned},
                      ConvolutionCase{{16, 12, 3, 0.5, 1.0, 1.0, 0, 0, 0}, kAligned}));
