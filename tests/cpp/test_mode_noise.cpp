// The spectral white-noise stream: each mode against an independent
// computation from its Philox block, the Hermitian pairs and self-conjugate
// modes, modes shared by grids of one extended domain and unrelated between
// domains, and a draw's bits against a direct sum of its spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "engine/noise_source_kinds.h"
#include "engine/plan.h"
#include "model/covariance_model.h"
#include "noise/counter_stream.h"
#include "noise/mode_stream.h"
#include "structure_builder.h"
#include "zorvel/zorvel.h"

namespace {

using zorvel::SpectralDomain;
using zorvel::SpectralKey;

std::complex<double> mode(const SpectralKey &key, const int n[3], int a, int b, int c) {
    double z[2];
    zorvel::spectral_modes(key, n, b, c, a, a + 1, z);
    return {z[0], z[1]};
}

// The Box-Muller pair of the block at signed vector (x, y, z) by the C
// library's logarithm, cosine and sine.
std::complex<double> reference_pair(const SpectralKey &key, int x, int y, int z) {
    const std::uint32_t counter[4] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                      static_cast<std::uint32_t>(z), key.realisation_low};
    std::uint32_t w[4];
    zorvel::philox_block(counter, key.key, w);
    const std::uint64_t radius_bits = (std::uint64_t{w[1]} << 32) | w[0];
    const std::uint64_t angle_bits = (std::uint64_t{w[3]} << 32) | w[2];
    const long double u = (static_cast<long double>(radius_bits >> 11) + 1) / 9007199254740992.0L;
    const long double angle =
        2 * 3.14159265358979323846264338327950288L * static_cast<long double>(angle_bits >> 11) / 9007199254740992.0L;
    const long double radius = std::sqrt(-2 * std::log(u));
    return {static_cast<double>(radius * std::cos(angle)), static_cast<double>(radius * std::sin(angle))};
}

int folded(int s, int n) { return ((s % n) + n) % n; }

// exp(i k DX / 2) of the signed vector v on grid n: the phase of the cells'
// centres, none for components that are their own negatives.
std::complex<double> half_cell_phase(const int v[3], const int n[3]) {
    long double angle = 0;
    for (int d = 0; d < 3; ++d)
        if (!(n[d] % 2 == 0 && v[d] == n[d] / 2))
            angle += 3.14159265358979323846264338327950288L * v[d] / n[d];
    return {static_cast<double>(std::cos(angle)), static_cast<double>(std::sin(angle))};
}

// Every mode of even and odd grids: a self-conjugate mode is the real first
// deviate of its own block; of a pair {k, -k} the lexicographically larger
// vector draws (g1 + i g2) / sqrt 2 and the other holds its conjugate.
TEST(SpectralNoise, EveryModeIsItsBlockOrItsPartnersConjugate) {
    const int grids[][3] = {{6, 4, 2}, {5, 3, 7}, {4, 1, 1}, {7, 6, 1}};
    for (const auto &n : grids) {
        const double dx[3] = {1.0, 0.5, 2.0};
        const SpectralKey key = zorvel::spectral_key(77, 3, zorvel::spectral_domain(n, dx));
        int self_conjugate = 0;
        for (int c = 0; c < n[2]; ++c)
            for (int b = 0; b < n[1]; ++b)
                for (int a = 0; a < n[0]; ++a) {
                    const int v[3] = {zorvel::signed_wave_index(a, n[0]), zorvel::signed_wave_index(b, n[1]),
                                      zorvel::signed_wave_index(c, n[2])};
                    const int pa = folded(-v[0], n[0]), pb = folded(-v[1], n[1]), pc = folded(-v[2], n[2]);
                    const std::complex<double> z = mode(key, n, a, b, c), partner = mode(key, n, pa, pb, pc);
                    const std::string at = "mode (" + std::to_string(a) + ", " + std::to_string(b) + ", " +
                                           std::to_string(c) + ") of " + std::to_string(n[0]) + "x" +
                                           std::to_string(n[1]) + "x" + std::to_string(n[2]);
                    if (pa == a && pb == b && pc == c) {
                        ++self_conjugate;
                        EXPECT_EQ(z.imag(), 0.0) << at;
                        EXPECT_NEAR(z.real(), reference_pair(key, v[0], v[1], v[2]).real(), 1e-14) << at;
                        continue;
                    }
                    EXPECT_EQ(z, std::conj(partner)) << at;
                    const int p[3] = {zorvel::signed_wave_index(pa, n[0]), zorvel::signed_wave_index(pb, n[1]),
                                      zorvel::signed_wave_index(pc, n[2])};
                    const bool draws = std::vector<int>(v, v + 3) > std::vector<int>(p, p + 3);
                    if (!draws) continue;
                    const std::complex<double> expected =
                        reference_pair(key, v[0], v[1], v[2]) / std::sqrt(2.0) * half_cell_phase(v, n);
                    EXPECT_NEAR(z.real(), expected.real(), 1e-14) << at;
                    EXPECT_NEAR(z.imag(), expected.imag(), 1e-14) << at;
                }
        // One self-conjugate mode per even-or-one axis choice of 0 or n/2.
        int expected = 1;
        for (int d = 0; d < 3; ++d) expected *= (n[d] % 2 == 0) ? 2 : 1;
        EXPECT_EQ(self_conjugate, expected) << n[0] << "x" << n[1] << "x" << n[2];
    }
}

// A coarse grid of cells twice as large on the same extended domain draws the
// same deviate at every wave vector both grids hold as ordinary modes, each
// turned to its own grid's cell centres; a grid on another domain, or another
// realisation, draws unrelated ones.
TEST(SpectralNoise, ModesAreSharedByOneDomainAndUnrelatedAcrossDomains) {
    const int fine[3] = {32, 16, 8}, coarse[3] = {16, 8, 4};
    const double fine_dx[3] = {0.3, 1.0, 2.5}, coarse_dx[3] = {0.6, 2.0, 5.0};
    const SpectralKey fine_key = zorvel::spectral_key(5, 9, zorvel::spectral_domain(fine, fine_dx));
    const SpectralKey coarse_key = zorvel::spectral_key(5, 9, zorvel::spectral_domain(coarse, coarse_dx));
    int shared = 0;
    for (int z = -coarse[2] / 2 + 1; z < coarse[2] / 2; ++z)
        for (int y = -coarse[1] / 2 + 1; y < coarse[1] / 2; ++y)
            for (int x = 0; x < coarse[0] / 2; ++x) {
                const std::complex<double> f = mode(fine_key, fine, folded(x, fine[0]), folded(y, fine[1]), folded(z, fine[2]));
                const std::complex<double> c =
                    mode(coarse_key, coarse, folded(x, coarse[0]), folded(y, coarse[1]), folded(z, coarse[2]));
                const int v[3] = {x, y, z};
                const std::complex<double> unturned_f = f / half_cell_phase(v, fine);
                const std::complex<double> unturned_c = c / half_cell_phase(v, coarse);
                EXPECT_NEAR(unturned_f.real(), unturned_c.real(), 1e-14) << "wave vector (" << x << ", " << y << ", " << z << ")";
                EXPECT_NEAR(unturned_f.imag(), unturned_c.imag(), 1e-14) << "wave vector (" << x << ", " << y << ", " << z << ")";
                ++shared;
            }
    EXPECT_GT(shared, 100);

    // Unrelated: the sample correlation of the real parts over a grid's
    // ordinary modes is within 5 standard errors (1 / sqrt(count)) of 0.
    const int n[3] = {64, 32, 16};
    const double dx[3] = {1.0, 1.0, 1.0}, other_dx[3] = {1.0, 1.0, 1.5};
    const SpectralKey keys[] = {zorvel::spectral_key(5, 0, zorvel::spectral_domain(n, dx)),
                                zorvel::spectral_key(5, 0, zorvel::spectral_domain(n, other_dx)),
                                zorvel::spectral_key(5, 1, zorvel::spectral_domain(n, dx)),
                                zorvel::spectral_key(6, 0, zorvel::spectral_domain(n, dx))};
    for (int other = 1; other < 4; ++other) {
        double sum = 0.0, a2 = 0.0, b2 = 0.0;
        int count = 0;
        for (int c = 0; c < n[2]; ++c)
            for (int b = 0; b < n[1]; ++b)
                for (int a = 1; a < n[0] / 2; ++a) {
                    const double x = mode(keys[0], n, a, b, c).real(), y = mode(keys[other], n, a, b, c).real();
                    sum += x * y, a2 += x * x, b2 += y * y, ++count;
                }
        EXPECT_LT(std::fabs(sum / std::sqrt(a2 * b2)), 5.0 / std::sqrt(count)) << "case " << other;
    }
}

// The same domain computed two ways is one domain: lengths are compared at 40 bits.
TEST(SpectralNoise, OneDomainWhateverItsRounding) {
    const int n[3] = {30, 20, 10}, third[3] = {10, 20, 10};
    const double dx[3] = {0.1, 1.0, 1.0}, dx3[3] = {0.1 * 3, 1.0, 1.0};
    const SpectralKey a = zorvel::spectral_key(1, 2, zorvel::spectral_domain(n, dx));
    const SpectralKey b = zorvel::spectral_key(1, 2, zorvel::spectral_domain(third, dx3));
    EXPECT_NE(30 * 0.1, 10 * (0.1 * 3));  // two roundings of one length
    EXPECT_EQ(a.key[0], b.key[0]);
    EXPECT_EQ(a.key[1], b.key[1]);
}

// The plan's draws from the spectral stream and from a given noise.
zorvel_status draw(zorvel::Plan &plan, zorvel::SpectralStream &stream, double *field) {
    zorvel::SpectralNoise source(stream);
    zorvel::FieldSink sink = zorvel::FieldSink::copy(field);
    return plan.run(source, sink);
}

zorvel_status draw_once(zorvel::Plan &plan, zorvel::SpectralStream &stream, double **field) {
    zorvel::SpectralNoise source(stream);
    zorvel::FieldSink sink = zorvel::FieldSink::last_draw();
    const zorvel_status status = plan.run(source, sink);
    if (status == ZORVEL_OK) *field = sink.release();
    return status;
}

zorvel_status convolve(zorvel::Plan &plan, const double *noise, double *field) {
    zorvel::GivenNoise source(noise);
    zorvel::FieldSink sink = zorvel::FieldSink::copy(field);
    return plan.run(source, sink);
}

// A spectral draw on tiny plans of given even and odd extended grids, on both
// transforms: its noise is the direct inverse sum of the modes,
// w(x) = sum_k Z(k) exp(+i k x) / sqrt(N); convolving that noise gives the
// drawn field; the last draw hands over the same field.
TEST(SpectralNoise, TheNoiseIsTheInverseSumOfTheModesAndConvolvesToTheField) {
    if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    const zorvel_structure structure = zorvel_test::structure(ZORVEL_MODEL_EXPONENTIAL, 1.0, 2.0, 1.5, 1.0);
    std::shared_ptr<const zorvel::CovarianceModel> model;
    ASSERT_EQ(zorvel::CovarianceModel::create(&structure, 1, model), ZORVEL_OK);
    const grid_mod grid{4, 3, 2, 1.0, 0.5, 2.0, 0, 0, 0};
    const int extended[][3] = {{9, 7, 5}, {10, 6, 4}, {7, 4, 3}};
    for (const auto &given : extended)
        for (zorvel::FftBackend transform : {zorvel::FftBackend::fftw, zorvel::FftBackend::reference}) {
            zorvel::PlanSettings settings;
            settings.transform = transform;
            settings.threads = 2;
            settings.padding = zorvel::Padding::exact;
            settings.extended = {given[0], given[1], given[2]};
            std::unique_ptr<zorvel::Plan> plan;
            ASSERT_EQ(zorvel::Plan::create(model, grid, settings, plan), ZORVEL_OK) << zorvel_last_error();
            const int *n = plan->extended();
            const std::size_t nodes = std::size_t(n[0]) * n[1] * n[2];
            const std::string label = std::to_string(n[0]) + "x" + std::to_string(n[1]) + "x" + std::to_string(n[2]) +
                                      (transform == zorvel::FftBackend::fftw ? " fftw" : " reference");
            zorvel::SpectralStream stream(11);
            stream.seek(4);
            std::vector<double> w(plan->noise_count()), drawn(plan->cells()), convolved(drawn.size());
            ASSERT_EQ(plan->spectral_noise(stream, w.data()), ZORVEL_OK) << label;
            ASSERT_EQ(draw(*plan, stream, drawn.data()), ZORVEL_OK) << label;
            EXPECT_EQ(stream.realisation(), 5u) << label;
            ASSERT_EQ(convolve(*plan, w.data(), convolved.data()), ZORVEL_OK) << label;
            double largest = 0.0, worst = 0.0;
            for (std::size_t i = 0; i < drawn.size(); ++i) {
                largest = std::max(largest, std::fabs(drawn[i]));
                worst = std::max(worst, std::fabs(drawn[i] - convolved[i]));
            }
            EXPECT_LT(worst, 1e-12 * largest) << label;

            const double dx[3] = {grid.DX, grid.DY, grid.DZ};
            const SpectralKey key = zorvel::spectral_key(11, 4, zorvel::spectral_domain(n, dx));
            const zorvel::NoiseOrder &order = plan->noise_order();
            for (std::uint64_t probe : {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{30}, nodes - 1}) {
                const zorvel::NoiseOrder::Node at = order.locate(probe);
                std::complex<double> sum = 0.0;
                const double two_pi = 2 * 3.14159265358979323846;
                for (int kc = 0; kc < n[2]; ++kc)
                    for (int kb = 0; kb < n[1]; ++kb)
                        for (int ka = 0; ka < n[0]; ++ka) {
                            const double phase = two_pi * (double(ka) * at.a / n[0] + double(kb) * at.b / n[1] +
                                                           double(kc) * at.c / n[2]);
                            sum += mode(key, n, ka, kb, kc) * std::exp(std::complex<double>(0.0, phase));
                        }
                sum /= std::sqrt(double(nodes));
                EXPECT_NEAR(sum.imag(), 0.0, 1e-12) << label;
                EXPECT_NEAR(w[probe], sum.real(), 1e-12) << label << ", noise position " << probe;
            }

            stream.seek(4);
            double *last = nullptr;
            ASSERT_EQ(draw_once(*plan, stream, &last), ZORVEL_OK) << label;
            EXPECT_EQ(std::vector<double>(last, last + drawn.size()), drawn) << label;
            std::free(last);
            EXPECT_EQ(draw(*plan, stream, drawn.data()), ZORVEL_ERR_INPUT) << label << ": the plan is spent";
        }
}

// Compact padding has no spectral form: a plan refuses the stream, naming why.
TEST(SpectralNoise, CompactPlansRefuseIt) {
    const zorvel_structure structure = zorvel_test::structure(ZORVEL_MODEL_GAUSSIAN, 1.0, 2.0, 2.0, 1.0);
    std::shared_ptr<const zorvel::CovarianceModel> model;
    ASSERT_EQ(zorvel::CovarianceModel::create(&structure, 1, model), ZORVEL_OK);
    zorvel::PlanSettings settings;
    settings.padding = zorvel::Padding::compact;
    std::unique_ptr<zorvel::Plan> plan;
    ASSERT_EQ(zorvel::Plan::create(model, grid_mod{6, 5, 4, 1.0, 1.0, 1.0, 0, 0, 0}, settings, plan), ZORVEL_OK);
    zorvel::SpectralStream stream(1);
    std::vector<double> field(plan->cells(), -7.0);
    EXPECT_EQ(draw(*plan, stream, field.data()), ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("compact padding"), std::string::npos);
    EXPECT_EQ(field, std::vector<double>(plan->cells(), -7.0));
    EXPECT_EQ(stream.realisation(), 0u);
}

}  // namespace

namespace {

// Levels through the C interface: a plan made for levels of factor 2 has an
// extended grid of even multiples; its coarse level has half the nodes, the
// same embedding, and draws; a factor that does not divide is refused.
TEST(SpectralLevels, ACoarsenedPlanSharesTheExtendedDomain) {
    if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    const zorvel_structure structure = zorvel_test::structure(ZORVEL_MODEL_EXPONENTIAL, 1.0, 4.0, 3.0, 2.0);
    zorvel_model *model = nullptr;
    ASSERT_EQ(zorvel_model_create(&structure, 1, &model), ZORVEL_OK);
    const int cells[3] = {16, 12, 4}, levels[3] = {2, 2, 1};
    const double spacing[3] = {1.0, 1.0, 1.0};
    zorvel_plan *fine = nullptr, *coarse = nullptr;
    ASSERT_EQ(zorvel_plan_create_levels(model, cells, spacing, nullptr, levels, &fine), ZORVEL_OK) << zorvel_last_error();
    const int factor[3] = {2, 2, 1}, bad[3] = {3, 1, 1};
    ASSERT_EQ(zorvel_plan_coarsened(fine, factor, nullptr, &coarse), ZORVEL_OK) << zorvel_last_error();
    int n[3], m[3];
    zorvel_plan_extended(fine, n);
    zorvel_plan_extended(coarse, m);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(m[d] * factor[d], n[d]) << "axis " << d;
    EXPECT_EQ(zorvel_plan_cells(coarse), std::size_t(8 * 6 * 4));
    zorvel_embedding a, b;
    ASSERT_EQ(zorvel_plan_embedding(fine, &a), ZORVEL_OK);
    ASSERT_EQ(zorvel_plan_embedding(coarse, &b), ZORVEL_OK);
    EXPECT_EQ(a.method, b.method);
    zorvel_noise *stream = nullptr;
    ASSERT_EQ(zorvel_noise_create_spectral(9, &stream), ZORVEL_OK);
    std::vector<double> field(zorvel_plan_cells(coarse));
    EXPECT_EQ(zorvel_plan_draw(coarse, stream, field.data()), ZORVEL_OK) << zorvel_last_error();
    zorvel_plan *refused = nullptr;
    EXPECT_EQ(zorvel_plan_coarsened(fine, bad, nullptr, &refused), ZORVEL_ERR_INPUT);
    EXPECT_NE(std::string(zorvel_last_error()).find("no multiple of the factor 3"), std::string::npos)
        << zorvel_last_error();
    EXPECT_EQ(refused, nullptr);
    const int odd_levels[3] = {3, 1, 1};
    EXPECT_EQ(zorvel_plan_create_levels(model, cells, spacing, nullptr, odd_levels, &refused), ZORVEL_ERR_INPUT);
    zorvel_noise_destroy(stream);
    zorvel_plan_destroy(coarse);
    zorvel_plan_destroy(fine);
    zorvel_model_destroy(model);
}

}  // namespace
