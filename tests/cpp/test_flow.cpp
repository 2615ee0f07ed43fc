// Flow fields: the spectral pressure and velocity perturbations, the total
// fields and the pressure pipelines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pressure.h"
#include "test_support.h"

using zorvel_test::OwnedRecord;
using zorvel_test::read_file;
using zorvel_test::run_in_child;
using zorvel_test::TempWorkDir;

namespace {

// Cells default to unit size, so the extents equal the cell counts. The three last members are set
// to zero.
grid_mod make_grid(int nx, int ny, int nz, double dx = 1.0, double dy = 1.0, double dz = 1.0) {
    return grid_mod{nx, ny, nz, dx, dy, dz, 0.0, 0.0, 0.0};
}

// A statistic_mod whose mean array lives as long as the object.
struct Stats {
    double mean;
    double variance = 1.0;
    // Declared after the two numbers it points to.
    statistic_mod rec;
    explicit Stats(double m) : mean(m), rec{0, 1, &this->mean, 1, &variance} {}
    // A copied record would still point at the mean and variance of the object it came from.
    Stats(const Stats &) = delete;
};

// Scales the raw 32-bit output to [-0.5, 0.5). The generator's sequence is fixed by the standard,
// while the library distributions may differ between implementations, so a seed gives the same
// field everywhere.
std::vector<double> random_values(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<double> values(count);
    for (double &v : values) v = generator() / 4294967296.0 - 0.5;
    return values;
}

// Takes one value from each line, so the size of the result is the number of lines in the file.
std::vector<double> read_values(const std::filesystem::path &path) {
    std::istringstream lines(read_file(path));
    std::vector<double> values;
    for (std::string line; std::getline(lines, line);) values.push_back(std::strtod(line.c_str(), nullptr));
    return values;
}

// Copies the values out, so the result stays valid after the record is released.
std::vector<double> values_of(const realization_mod &rec) {
    return std::vector<double>(rec.vector, rec.vector + rec.n);
}

// Returns 0 for an empty vector. A NaN is passed over, because it never compares greater than the
// current largest.
double largest_magnitude(const std::vector<double> &values) {
    double largest = 0.0;
    for (double v : values) largest = std::max(largest, std::fabs(v));
    return largest;
}

// One flow computation: its inputs and the four perturbations it returns.
struct FlowRun {
    int n[3];
    grid_mod grid;
    Stats stats;
    pressure_mod gradient;
    int solver;
    std::vector<double> field;
    // The outputs start as empty records, and the computation supplies their vectors. Taking the
    // address of one gives the plain record pointer that the library functions expect.
    OwnedRecord p, vx, vy, vz;

    FlowRun(std::array<int, 3> dims, grid_mod g, double mean, pressure_mod G, int solver_mode,
            std::vector<double> values)
        : n{dims[0], dims[1], dims[2]}, grid(g), stats(mean), gradient(G), solver(solver_mode),
          field(std::move(values)) {}

    // The record takes its count from the field and not from the grid, so a test can pass a field
    // of the wrong length and reach the length check.
    void run() {
        realization_mod Y{static_cast<int>(field.size()), 1, field.data()};
        FFTPressure(n, grid, &Y, stats.rec, gradient, &p, &vx, &vy, &vz, solver);
    }
    int ntot() const { return n[0] * n[1] * n[2]; }
};

// ---- The independent reference: direct DFT sums and the kernel formulas ----

using Complex = std::complex<double>;

struct Dims {
    int n0, n1, n2;
    int size() const { return n0 * n1 * n2; }
    // The first index runs fastest. With 5 x 4 x 3 nodes, (1, 2, 1) lies at 1 + 5 * (2 + 4 * 1) =
    // 31.
    int at(int a, int b, int c) const { return a + n0 * (b + n1 * c); }
};

// sign -1: forward exp(-2 pi i ...), +1: inverse; unnormalised.
std::vector<Complex> direct_dft(const std::vector<Complex> &data, const Dims &d, int sign) {
    // Each output node sums over every input node, so the cost grows with the square of the node
    // count and the grids compared this way must stay small.
    std::vector<Complex> out(data.size());
    const double two_pi = 2.0 * std::acos(-1.0);
    for (int c = 0; c < d.n2; ++c)
        for (int b = 0; b < d.n1; ++b)
            for (int a = 0; a < d.n0; ++a) {
                Complex sum = 0.0;
                for (int z = 0; z < d.n2; ++z)
                    for (int y = 0; y < d.n1; ++y)
                        for (int x = 0; x < d.n0; ++x) {
                            // Each axis contributes its fraction of a turn. The products are
                            // converted to double before the division, which would otherwise drop
                            // the fraction.
                            const double phase = two_pi * (static_cast<double>(a * x) / d.n0 +
                                                           static_cast<double>(b * y) / d.n1 +
                                                           static_cast<double>(c * z) / d.n2);
                            sum += data[d.at(x, y, z)] * std::polar(1.0, sign * phase);
                        }
                out[d.at(a, b, c)] = sum;
            }
    return out;
}

// The pressure kernel numbers its wave vectors as (a, b + 1, c + 1) for the
// 0-based node (a, b, c); the velocity kernel folds the 1-based index.
int folded(int one_based, int nodes) {
    // Integer division puts the switch below the middle: with 8 nodes, 3 stays 3 but 4 becomes -5
    // and 8 becomes -1. With 2 or 3 nodes every index folds. The result is never 0 for an index
    // within the axis.
    return one_based < nodes / 2 ? one_based : one_based - nodes - 1;
}

struct ReferenceFlow {
    std::vector<double> pressure, velocity[3];
};

// Repeats the computation of FFTPressure without its transform or kernels: place the field,
// transform, multiply by the kernels, transform back and cut out the grid. The result can then be
// compared value by value with what the library returns.
ReferenceFlow reference_flow(const FlowRun &run) {
    const Dims d{run.n[0], run.n[1], run.n[2]};
    const grid_mod &g = run.grid;
    // Starts from zeros, so nodes outside the field keep the padding value.
    std::vector<Complex> placed(d.size(), 0.0);
    for (int c = 0; c < d.n2; ++c)
        for (int b = 0; b < d.n1; ++b)
            for (int a = 0; a < d.n0; ++a) {
                // With solver 1 the field already covers the extended grid and shares its
                // indexing. Otherwise it fills the low corner, and its own index steps by NX and
                // NY rather than by the extended node counts.
                if (run.solver == 1)
                    placed[d.at(a, b, c)] = run.field[d.at(a, b, c)];
                else if (a < g.NX && b < g.NY && c < g.NZ)
                    placed[d.at(a, b, c)] = run.field[a + g.NX * (b + g.NY * c)];
            }
    const std::vector<Complex> spectrum = direct_dft(placed, d, -1);
    const double G[3] = {run.gradient.x, run.gradient.y, run.gradient.z};
    // Wave numbers are scaled by the size of the original grid, even when the extended grid has
    // more nodes.
    const double extent[3] = {g.NX * g.DX, g.NY * g.DY, g.NZ * g.DZ};
    const int nodes[3] = {d.n0, d.n1, d.n2};
    std::vector<Complex> pressure(d.size()), velocity[3];
    for (auto &v : velocity) v.assign(d.size(), 0.0);
    for (int c = 0; c < d.n2; ++c)
        for (int b = 0; b < d.n1; ++b)
            for (int a = 0; a < d.n0; ++a) {
                const int m = d.at(a, b, c);
                const int unfolded_index[3] = {a, b + 1, c + 1};
                const int folded_index[3] = {folded(a + 1, d.n0), folded(b + 1, d.n1),
                                             folded(c + 1, d.n2)};
                double kp[3], kv[3];
                for (int axis = 0; axis < 3; ++axis) {
                    // An axis with one node has no variation, so its wave number is 0. Without
                    // this case the shifted and folded indices would give it a non-zero one.
                    const bool flat = nodes[axis] == 1;
                    kp[axis] = flat ? 0.0 : unfolded_index[axis] / extent[axis];
                    kv[axis] = flat ? 0.0 : folded_index[axis] / extent[axis];
                }
                const double kpG = kp[0] * G[0] + kp[1] * G[1] + kp[2] * G[2];
                const double kp2 = kp[0] * kp[0] + kp[1] * kp[1] + kp[2] * kp[2];
                // The first node is set to zero explicitly, since its wave vector is (0, 1, 1)
                // before scaling and need not vanish. The factor must be 6.28 as in the kernel: 2
                // pi differs by about 5e-4 in relative terms, far more than the tolerance of the
                // comparison.
                pressure[m] = m == 0 ? 0.0 : Complex(0.0, 1.0) * kpG / (6.28 * kp2) * spectrum[m];
                const double kvG = kv[0] * G[0] + kv[1] * G[1] + kv[2] * G[2];
                // Folded indices are never 0, so this is zero only if all three axes have a single
                // node. No grid passed to this function is of that kind.
                const double kv2 = kv[0] * kv[0] + kv[1] * kv[1] + kv[2] * kv[2];
                // Removes from the gradient its part along the wave vector, then scales by the
                // mean. What is left is perpendicular to the wave vector, which makes the velocity
                // free of divergence in these wave numbers.
                for (int axis = 0; axis < 3; ++axis)
                    velocity[axis][m] =
                        run.stats.mean * (G[axis] - kv[axis] * kvG / kv2) * spectrum[m];
            }
    // Undoes the scaling of the unnormalised transforms by dividing by the node count, and keeps
    // the real part only. With solver 1 the whole extended grid is returned, otherwise just the
    // corner that the original grid occupies, with x fastest.
    auto back_to_grid = [&](const std::vector<Complex> &spectrum) {
        const std::vector<Complex> values = direct_dft(spectrum, d, +1);
        std::vector<double> out;
        if (run.solver == 1) {
            for (const Complex &v : values) out.push_back(v.real() / d.size());
            return out;
        }
        for (int c = 0; c < g.NZ; ++c)
            for (int b = 0; b < g.NY; ++b)
                for (int a = 0; a < g.NX; ++a) out.push_back(values[d.at(a, b, c)].real() / d.size());
        return out;
    };
    ReferenceFlow reference;
    reference.pressure = back_to_grid(pressure);
    for (int axis = 0; axis < 3; ++axis) reference.velocity[axis] = back_to_grid(velocity[axis]);
    return reference;
}

void expect_close_relative(const std::vector<double> &actual, const std::vector<double> &expected,
                           const char *what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    // The tolerance follows the largest expected value, so one bound suits pressure and velocity
    // although their sizes differ.
    const double tolerance = 1e-12 * largest_magnitude(expected);
    // An all-zero reference would make the tolerance zero and the comparison say little, so it
    // counts as a failure of the test's own data.
    ASSERT_GT(largest_magnitude(expected), 0.0) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " cell " << i;
}

// File names for the pipelines: entries 2..7 are written, 0 and 1 left alone.
struct PipelineFiles {
    std::vector<std::string> names{"noise.unused", "field.unused", "dpressure.out", "pressure.out",
                                   "vx.out",       "vy.out",       "vz.out",        "gp.out"};
    // Points into the character buffers of the strings above, so the strings must not be changed
    // or moved after construction.
    std::vector<char *> pointers;
    PipelineFiles() {
        for (std::string &name : names) pointers.push_back(name.data());
    }
    string *list() { return pointers.data(); }
};

// A pipeline call on the constant field of 8 x 8 x 8 unit cells.
struct ConstantFieldPipeline {
    int n[3] = {8, 8, 8};
    grid_mod grid = make_grid(8, 8, 8);
    // The mean is 2 and the field 0.5, so their product is 1 and the expected velocities are plain
    // fractions of the unit gradient.
    Stats stats{2.0};
    pressure_mod gradient{1.0, 0.0, 0.0};
    std::vector<double> field = std::vector<double>(512, 0.5);
    // Refers to the vector declared just before it, so that order has to stay.
    realization_mod Y{512, 1, field.data()};
    OwnedRecord P, VX, VY, VZ;
    PipelineFiles files;
    vario_mod unused_variogram{0, nullptr, nullptr, nullptr, nullptr, nullptr};

    // format_file below 0 runs pgeneration, otherwise pgeneration2 with it.
    void run(int format_file) {
        // Both calls pass solver 1, which fits because the field has one value for each of the 512
        // extended nodes.
        if (format_file < 0)
            pgeneration(n, grid, stats.rec, unused_variogram, files.list(), gradient, &Y, &P, &VX,
                        &VY, &VZ, 1);
        else
            pgeneration2(n, grid, stats.rec, unused_variogram, files.list(), gradient, &Y, &P,
                         &VX, &VY, &VZ, 1, format_file);
    }
};

// Uses an absolute tolerance, so it also works for an expected value of 0. An empty vector makes
// no checks, so a missing result has to be caught by a separate size check.
void expect_all_near(const std::vector<double> &values, double expected, double tolerance,
                     const char *what) {
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], expected, tolerance) << what << " value " << i;
}

// Written by the perturbation step itself, whatever output format the pipeline is given.
const char *const kDiagnostics[] = {"realization.test", "pression.test"};

}  // namespace

// ---------------------------------------------------------------- kernels

TEST(FlowKernels, MatchADirectDftOfTheKernelFormulas) {
    struct Case {
        std::array<int, 3> n;
        grid_mod grid;
        int solver;
    };
    const Case cases[] = {
        {{5, 4, 3}, make_grid(3, 2, 2, 0.7, 1.3, 2.1), 0},  // odd sizes, padding
        {{4, 3, 2}, make_grid(4, 3, 2, 1.5, 0.5, 2.0), 1},  // field covers the extended grid
        {{1, 4, 3}, make_grid(1, 3, 2, 1.0, 0.8, 1.2), 0},  // one node along x
        {{6, 1, 4}, make_grid(5, 1, 3, 0.9, 1.0, 1.1), 0},  // a vertical section
    };
    for (const Case &c : cases) {
        TempWorkDir dir;
        // The field must have one value per extended node with solver 1 and one per grid cell
        // otherwise: 24 for the second case and 12 for the first.
        const int count = c.solver == 1 ? c.n[0] * c.n[1] * c.n[2] : c.grid.NX * c.grid.NY * c.grid.NZ;
        // The gradient has three different non-zero components with mixed signs, so a swapped axis
        // or a lost sign changes the result.
        FlowRun run(c.n, c.grid, 1.7, {0.8, -0.3, 0.5}, c.solver, random_values(count, 11));
        run.run();
        const ReferenceFlow reference = reference_flow(run);
        // Stays active until the end of the iteration and adds the node counts to every failure
        // message.
        SCOPED_TRACE(::testing::Message() << "n = " << c.n[0] << "," << c.n[1] << "," << c.n[2]);
        expect_close_relative(values_of(run.p.rec), reference.pressure, "pressure");
        expect_close_relative(values_of(run.vx.rec), reference.velocity[0], "x velocity");
        expect_close_relative(values_of(run.vy.rec), reference.velocity[1], "y velocity");
        expect_close_relative(values_of(run.vz.rec), reference.velocity[2], "z velocity");
        for (realization_mod *out : {&run.p, &run.vx, &run.vy, &run.vz}) EXPECT_EQ(out->code, 1);
    }
}

TEST(FlowKernels, PressureNumbersXFromZeroWithoutFolding) {
    int n[3] = {8, 1, 1};
    // The kernels count from 1, so 8 nodes need 9 elements and element 0 is unused. The outputs
    // start at 7 to show that the zeros at node 1 are really written.
    std::vector<double> re(9, 1.0), im(9, 0.0), p(9, 7.0), ip(9, 7.0);
    build_pressure(n, make_grid(8, 1, 1), {1.0, 0.0, 0.0}, re.data(), im.data(), p.data(), ip.data());
    EXPECT_EQ(p[1], 0.0);
    EXPECT_EQ(ip[1], 0.0);
    // Entry m is (m - 1) / 8, up to 7/8 at the last node. A folded numbering would turn negative
    // in the upper half.
    const double ki[] = {0, 0, 1.0 / 8, 2.0 / 8, 3.0 / 8, 4.0 / 8, 5.0 / 8, 6.0 / 8, 7.0 / 8};
    for (int m = 2; m <= 8; ++m) {
        EXPECT_EQ(p[m], 0.0) << m;
        // With a unit gradient along x the kernel reduces to i / (6.28 ki), and 1 / 6.28 is
        // 0.15923... A real spectrum of 1 therefore gives a purely imaginary result, about 1.274
        // at m = 2.
        EXPECT_DOUBLE_EQ(ip[m], 0.1592356687898089 / ki[m]) << m;
    }
}

TEST(FlowKernels, VelocityFoldsTheOneBasedIndexAtHalfTheLength) {
    // With G along y only, the x-velocity kernel is -ki kj / (ki^2 + kj^2): it
    // exposes the folded x index. Along y, two nodes fold to -2 and -1.
    struct Case {
        int nodes;
        std::vector<int> folded_x;
    };
    // The odd and very short lengths pin down the integer division in the folding: with 5 nodes
    // only index 1 is kept, and with 3 or 2 none is.
    const Case cases[] = {{8, {1, 2, 3, -5, -4, -3, -2, -1}},
                          {5, {1, -4, -3, -2, -1}},
                          {3, {-3, -2, -1}},
                          {2, {-2, -1}}};
    for (const Case &c : cases) {
        int n[3] = {c.nodes, 2, 1};
        const int ntot = 2 * c.nodes;
        const double extent_y = 2 * 1.25;
        // The imaginary input is -2 times the real one. A real kernel must keep that ratio, which
        // the second comparison checks.
        std::vector<double> re(ntot + 1, 1.0), im(ntot + 1, -2.0), v(ntot + 1), iv(ntot + 1);
        double mean = 0.5;
        // The same number serves as mean and variance.
        statistic_mod stat{0, 1, &mean, 1, &mean};
        build_velocity(n, make_grid(c.nodes, 2, 1, 1.0, 1.25, 1.0), stat, {0.0, 1.0, 0.0}, re.data(),
                       im.data(), v.data(), iv.data(), 1);
        const double folded_y[] = {-2, -1};
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < c.nodes; ++i) {
                const double ki = c.folded_x[i] / static_cast<double>(c.nodes);
                const double kj = folded_y[j] / extent_y;
                // For 8 nodes at i = 0 and j = 0, ki = 0.125 and kj = -0.8, so the kernel is 0.1 /
                // 0.655625 = 0.1525, and the mean of 0.5 makes it 0.0763.
                const double expected = -ki * kj / (ki * ki + kj * kj) * mean;
                // Adds 1 because the kernel arrays count from 1.
                const int m = 1 + i + c.nodes * j;
                EXPECT_NEAR(v[m], expected, 1e-15) << "N " << c.nodes << " i " << i + 1 << " j " << j + 1;
                EXPECT_NEAR(iv[m], -2.0 * expected, 1e-15);
            }
    }
}

TEST(FlowKernels, WrongDirectionIsReportedWithItsValueAndNothingIsSelected) {
    // Tries values above, just below and far below the valid range of 1 to 3.
    for (int direction : {4, 0, -7}) {
        const auto child = run_in_child([&] {
            int n[3] = {2, 1, 1};
            // The outputs start at 9, so the zeros printed afterwards show that the kernel clears
            // them for an unknown direction.
            double re[3] = {0, 1, 1}, im[3] = {0, 1, 1}, v[3] = {0, 9, 9}, iv[3] = {0, 9, 9};
            double mean = 1.0;
            build_velocity(n, make_grid(2, 1, 1), statistic_mod{0, 1, &mean, 1, &mean},
                           {1, 1, 1}, re, im, v, iv, direction);
            std::printf("|%g %g %g %g", v[1], v[2], iv[1], iv[2]);

            double cells[2] = {5.0, 6.0};
            realization_mod field{2, 1, cells};
            // The total field reports the same message but leaves its cells as they were, hence 5
            // and 6 in the expected output.
            total_velocity(make_grid(2, 1, 1), 2.0, direction, {1, 1, 1}, &field);
            std::printf("|%g %g", cells[0], cells[1]);
        });
        const std::string message = "build_velocity: wrong velocity direction!!! direction: " +
                                    std::to_string(direction) + "\n";
        EXPECT_EQ(child.out, message + "|0 0 0 0" + message + "|5 6") << direction;
    }
}

// ---------------------------------------------------------- FFTPressure

TEST(FFTPressure, ConstantFieldGivesNoPressureAndAProjectedMeanVelocity) {
    TempWorkDir dir;
    FlowRun run({8, 8, 8}, make_grid(8, 8, 8), 2.0, {1.0, 0.0, 0.0}, 1, std::vector<double>(512, 0.5));
    run.run();
    ASSERT_EQ(run.p->n, 512);
    expect_all_near(values_of(run.p.rec), 0.0, 1e-12, "pressure");
    // A constant field has only its first node in the spectrum. There the folded indices are (1,
    // 1, 1), so the projection turns the gradient (1, 0, 0) into (2/3, -1/3, -1/3), and the mean 2
    // times the field 0.5 leaves these unchanged.
    expect_all_near(values_of(run.vx.rec), 2.0 / 3.0, 1e-12, "x velocity");
    expect_all_near(values_of(run.vy.rec), -1.0 / 3.0, 1e-12, "y velocity");
    expect_all_near(values_of(run.vz.rec), -1.0 / 3.0, 1e-12, "z velocity");
    expect_all_near(read_values("realization.test"), 0.5, 1e-6, "realization.test");
}

TEST(FFTPressure, PressionTestIsTheUnscaledPressureAndSumsToZero) {
    TempWorkDir dir;
    // The extended grid has 192 nodes and the grid itself 60 cells, so the two indexings differ
    // along every axis.
    FlowRun run({8, 6, 4}, make_grid(5, 4, 3, 1.0, 2.0, 0.5), 1.3, {0.4, 1.1, -0.7}, 0,
                random_values(60, 3));
    run.run();
    const std::vector<double> pression = read_values("pression.test");
    ASSERT_EQ(pression.size(), 192u);
    double sum = 0.0;
    for (double v : pression) sum += v;
    // Rules out a file of zeros, which would pass the sum check below.
    EXPECT_GT(largest_magnitude(pression), 1.0);
    // The values sum to the node count times the spectrum at the first node, which the pressure
    // kernel sets to zero. Each printed value may be off by half a unit in the sixth decimal, and
    // there are 192 of them.
    EXPECT_NEAR(sum, 0.0, 192 * 5e-7);
    // The corner of the file is NTOT times the returned pressure.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 5; ++i)
                EXPECT_NEAR(pression[i + 8 * (j + 6 * k)], 192 * run.p->vector[i + 5 * (j + 4 * k)],
                            5e-7 + 1e-9);
}

TEST(FFTPressure, OneDimensionalGridHasNoVelocityPerturbationAlongTheGradient) {
    TempWorkDir dir;
    FlowRun run({8, 1, 1}, make_grid(8, 1, 1), 2.5, {1.5, 0.0, 0.0}, 0, random_values(8, 5));
    run.run();
    ASSERT_EQ(run.vx->n, 8);
    // With one axis the wave vector is parallel to the gradient, so the projection removes the
    // gradient completely and only rounding is left.
    expect_all_near(values_of(run.vx.rec), 0.0, 1e-13, "x velocity");
    for (int c = 0; c < 8; ++c) {
        // Exactly zero, because neither the gradient nor the wave vector has a component on these
        // axes.
        EXPECT_EQ(run.vy->vector[c], 0.0);
        EXPECT_EQ(run.vz->vector[c], 0.0);
    }
    // The pressure kernel does not vanish, so the zero velocities do not come from an empty
    // computation.
    EXPECT_GT(largest_magnitude(values_of(run.p.rec)), 1e-3);
}

TEST(FFTPressure, PaddedGridShowsTheFieldInTheCornerAndZerosElsewhere) {
    TempWorkDir dir;
    FlowRun run({5, 4, 3}, make_grid(3, 2, 2), 1.0, {1.0, 0.5, 0.0}, 0, random_values(12, 7));
    run.run();
    const std::vector<double> placed = read_values("realization.test");
    ASSERT_EQ(placed.size(), 60u);
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < 4; ++b)
            for (int a = 0; a < 5; ++a) {
                const bool corner = a < 3 && b < 2 && c < 2;
                // The field index steps by 3 and 2, the sizes of the grid, while the file index
                // below steps by 5 and 4, the sizes of the extended grid.
                const double expected = corner ? run.field[a + 3 * (b + 2 * c)] : 0.0;
                EXPECT_NEAR(placed[a + 5 * (b + 4 * c)], expected, 5e-7 + 1e-12) << a << b << c;
            }
    // The returned records cover the 12 grid cells and not the 60 extended nodes.
    for (realization_mod *out : {&run.p, &run.vx, &run.vy, &run.vz}) EXPECT_EQ(out->n, 12);
}

TEST(FFTPressure, RefusedInputTouchesNothingAndWritesNoFile) {
    struct Case {
        const char *what;
        std::array<int, 3> n;
        grid_mod grid;
        int solver;
        int values;
        const char *message;
    };
    // Each case breaks one requirement. The grid has 12 cells, so 11 values are too few without
    // solver 1, while with solver 1 the field needs 4 * 4 * 4 = 64 values.
    const Case cases[] = {
        {"short field", {4, 4, 4}, make_grid(3, 2, 2), 0, 11, "FFTPressure: the field holds 11 values, 12 expected\n"},
        {"solver 1 field of another length", {4, 4, 4}, make_grid(3, 2, 2), 1, 12,
         "FFTPressure: the field holds 12 values, 64 expected\n"},
        {"extended grid smaller than the grid", {2, 4, 4}, make_grid(3, 2, 2), 0, 12,
         "FFTPressure: the extended grid (2, 4, 4) does not hold the grid (3, 2, 2)\n"},
        {"unusable extended grid", {0, 4, 4}, make_grid(3, 2, 2), 0, 12,
         "FFTPressure: unusable extended grid (0, 4, 4)\n"},
        {"zero cell size", {4, 4, 4}, make_grid(3, 2, 2, 1.0, 0.0, 1.0), 0, 12,
         "FFTPressure: cell sizes must be positive and finite (1, 0, 1)\n"},
    };
    for (const Case &c : cases) {
        TempWorkDir dir;
        FlowRun run(c.n, c.grid, 1.0, {1, 0, 0}, c.solver, random_values(c.values, 1));
        const auto child = run_in_child([&] {
            run.run();
            // Printed after the call to show that it returned and left all four records empty.
            std::printf("|%d %d %d %d", run.p->n, run.vx->n, run.vy->n, run.vz->n);
        });
        EXPECT_EQ(child.out, std::string(c.message) + "|0 0 0 0") << c.what;
        // The diagnostic files must be missing too, so the input has to be checked before anything
        // is written.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << c.what;
    }
}

TEST(FFTPressure, UncreatableDiagnosticFileIsReportedAndSkipped) {
    TempWorkDir dir;
    std::filesystem::create_directory("pression.test");  // cannot be opened as a file
    FlowRun run({4, 4, 1}, make_grid(3, 3, 1), 1.0, {1, 1, 0}, 0, random_values(9, 2));
    const auto child = run_in_child([&] {
        run.run();
        std::printf("|%d", run.vz->n);
    });
    EXPECT_EQ(child.err, "zorvel: cannot open pression.test for writing\n");
    // The result is still computed for all 9 grid cells although one diagnostic file could not be
    // opened.
    EXPECT_EQ(child.out, "|9");
    // The other diagnostic is written in full, with one line for each of the 4 * 4 * 1 extended
    // nodes.
    EXPECT_EQ(read_values("realization.test").size(), 16u);
}

// ------------------------------------------------------------- clean_real2

TEST(CleanReal2, CutsTheCornerDividedByTheNodeCountByTheRecordRule) {
    int n[3] = {3, 2, 2};
    std::vector<double> extended(13);
    // Counts from 1 and holds 12 times the index, so dividing by the 12 nodes gives back the index
    // and shows which node was taken.
    for (int m = 1; m <= 12; ++m) extended[m] = 12.0 * m;
    const grid_mod grid = make_grid(2, 2, 1);
    // All zeros, since only the length of the input record matters here.
    double input_values[12] = {};

    // Corner: a record with a vector of the right length is filled in place.
    realization_mod corner_in{4, 0, input_values};
    double storage[4] = {};
    // The code starts at 5, so the 1 checked below must have been set by the call.
    realization_mod corner_out{4, 5, storage};
    clean_real2(&corner_in, n, grid, 0, extended.data(), &corner_out);
    // The pointer is unchanged, so the caller's storage was used and not replaced.
    EXPECT_EQ(corner_out.vector, storage);
    EXPECT_EQ(corner_out.code, 1);
    // The 2 x 2 corner of rows of 3 nodes takes nodes 1 and 2 from the first row and 4 and 5 from
    // the second.
    EXPECT_EQ(std::vector<double>(storage, storage + 4), (std::vector<double>{1, 2, 4, 5}));

    // Whole grid: an empty record gets a vector of the input's length.
    realization_mod whole_in{12, 0, input_values};
    OwnedRecord whole_out;
    // With solver 1 all 12 nodes are copied and the grid size plays no part.
    clean_real2(&whole_in, n, grid, 1, extended.data(), &whole_out);
    ASSERT_EQ(whole_out->n, 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(whole_out->vector[i], i + 1.0);
}

// ------------------------------------------------------------------ FFTtest

TEST(FFTtest, RoundTripFileHoldsTheNodeCountTimesThePlacedField) {
    struct Case {
        std::array<int, 3> n;
        grid_mod grid;
        int solver;
    };
    const Case cases[] = {{{5, 4, 3}, make_grid(3, 2, 2), 0}, {{4, 3, 2}, make_grid(4, 3, 2), 1}};
    for (const Case &c : cases) {
        TempWorkDir dir;
        int n[3] = {c.n[0], c.n[1], c.n[2]};
        const int ntot = n[0] * n[1] * n[2];
        const int count = c.solver == 1 ? ntot : c.grid.NX * c.grid.NY * c.grid.NZ;
        std::vector<double> values = random_values(count, 9);
        realization_mod field{count, 1, values.data()};
        OwnedRecord unused;
        FFTtest(n, c.grid, &field, &unused, c.solver);
        const std::vector<double> before = read_values("perm.test");
        const std::vector<double> after = read_values("perm2.test");
        ASSERT_EQ(before.size(), static_cast<std::size_t>(ntot));
        ASSERT_EQ(after.size(), before.size());
        for (int m = 0; m < ntot; ++m) {
            // Splits the linear index back into its three parts. For 5 x 4 x 3 nodes, 31 gives a =
            // 1, b = 6 % 4 = 2 and k = 31 / 20 = 1.
            const int a = m % n[0], b = m / n[0] % n[1], k = m / (n[0] * n[1]);
            const bool inside = c.solver == 1 || (a < c.grid.NX && b < c.grid.NY && k < c.grid.NZ);
            const double placed = !inside ? 0.0
                                  : c.solver == 1 ? values[m]
                                                  : values[a + c.grid.NX * (b + c.grid.NY * k)];
            EXPECT_NEAR(before[m], placed, 5e-7 + 1e-12) << m;
            // Neither transform is normalised, so a forward and an inverse pass multiply the field
            // by the node count. The extra tolerance covers the rounding of both passes on these
            // larger values.
            EXPECT_NEAR(after[m], ntot * placed, 5e-7 + 1e-9) << m;
        }
        // The output record is passed but never filled.
        EXPECT_EQ(unused->n, 0);
    }
}

// ------------------------------------------------------------ total fields

TEST(TotalFields, PressureAddsTheMacroscopicFieldFallingAlongEachAxis) {
    const grid_mod grid = make_grid(4, 3, 2, 9.0, 9.0, 9.0);  // cell sizes play no part
    std::vector<double> values(24, 10.0);
    realization_mod field{24, 1, values.data()};
    total_pressure(grid, {1.0, -0.5, 0.25}, &field);
    // The part taken off is the gradient times the 1-based index over the cell count, summed over
    // the axes. The first cell gives 1/4 - 0.5/3 + 0.25/2.
    EXPECT_NEAR(values[0], 10.0 - (0.25 - 0.5 / 3 + 0.125), 1e-15);
    // In the last cell every ratio is 1, so the whole sum of the gradient, 0.75, is taken off.
    EXPECT_NEAR(values[23], 10.0 - 0.75, 1e-15);
    EXPECT_NEAR(values[1 + 4 * 2], 10.0 - 0.125, 1e-15);  // i = 2, j = 3, k = 1
}

TEST(TotalFields, VelocityAddsTheMeanTimesTheGradientOverTheExtent) {
    const grid_mod grid = make_grid(4, 3, 2, 1.5, 2.0, 0.5);
    // The extents are 6, 6 and 1, so the mean of 2 gives 2 * 1 / 6, 2 * -0.5 / 6 and 2 * 0.25 / 1.
    const double added_by_direction[] = {1.0 / 3.0, -1.0 / 6.0, 0.5};
    for (int direction = 1; direction <= 3; ++direction) {
        std::vector<double> values(24, -1.0);
        realization_mod field{24, 1, values.data()};
        total_velocity(grid, 2.0, direction, {1.0, -0.5, 0.25}, &field);
        expect_all_near(values, -1.0 + added_by_direction[direction - 1], 1e-15, "velocity");
    }
}

TEST(TotalFields, RecordShorterThanTheGridIsRefused) {
    const auto child = run_in_child([] {
        double values[5] = {1, 1, 1, 1, 1};
        realization_mod field{5, 1, values};
        total_pressure(make_grid(3, 2, 1), {1, 1, 1}, &field);
        total_velocity(make_grid(3, 2, 1), 1.0, 1, {1, 1, 1}, &field);
        // The first and last values still add up to 2, so neither call changed them before
        // refusing.
        std::printf("|%g", values[0] + values[4]);
    });
    EXPECT_EQ(child.out,
              "total_pressure: the field holds 5 values, fewer than the 6 cells of the grid\n"
              "total_velocity: the field holds 5 values, fewer than the 6 cells of the grid\n|2");
}

// -------------------------------------------------------- pressure pipelines

TEST(PressurePipeline, ConstantFieldGivesTheTotalFieldsAndTheirDifferences) {
    TempWorkDir dir;
    ConstantFieldPipeline pipeline;
    pipeline.run(-1);
    expect_all_near(read_values("dpressure.out"), 0.0, 1e-10, "pressure perturbation");
    // The size is checked on its own because the comparison above accepts an empty file.
    EXPECT_EQ(read_values("dpressure.out").size(), 512u);
    // The perturbation is zero, so only the macroscopic part is left: it falls from -1/8 to -1
    // along each row of 8 cells.
    for (int c = 0; c < 512; ++c) EXPECT_NEAR(pipeline.P->vector[c], -(c % 8 + 1) / 8.0, 1e-12) << c;
    // The perturbation gives 2/3 and the mean flow 2 * 1 / 8 = 1/4, together 11/12. The gradient
    // has no y or z part, so those two velocities keep -1/3.
    expect_all_near(values_of(pipeline.VX.rec), 11.0 / 12.0, 1e-12, "total x velocity");
    expect_all_near(values_of(pipeline.VY.rec), -1.0 / 3.0, 1e-12, "total y velocity");
    expect_all_near(values_of(pipeline.VZ.rec), -1.0 / 3.0, 1e-12, "total z velocity");
    const std::vector<double> total_on_file = read_values("pressure.out");
    ASSERT_EQ(total_on_file.size(), 512u);
    // Ten decimals in the file allow half a unit of the last one as error.
    for (int c = 0; c < 512; ++c) EXPECT_NEAR(total_on_file[c], pipeline.P->vector[c], 5e-11) << c;
    const std::vector<double> differences = read_values("gp.out");
    // One difference for each pair of neighbouring cells in storage order, so one fewer than the
    // cells.
    ASSERT_EQ(differences.size(), 511u);
    int row_ends = 0;
    for (int m = 0; m < 511; ++m) {
        const bool row_end = (m + 1) % 8 == 0;
        row_ends += row_end;
        // Inside a row the pressure drops by 1/8. From the end of one row to the start of the next
        // it goes from -1 to -1/8, a rise of 0.875.
        EXPECT_NEAR(differences[m], row_end ? 0.875 : -0.125, 1e-10) << m;
    }
    // There are 64 rows, but the last one has no cell after it.
    EXPECT_EQ(row_ends, 63);
}

TEST(PressurePipeline, FormatsGiveIdenticalAsciiFilesBinaryFilesOrNone) {
    TempWorkDir first;
    ConstantFieldPipeline ascii;
    ascii.run(-1);
    const std::filesystem::path ascii_dir = first.path;

    // The pipelines write to names relative to the working directory, so each run gets a directory
    // of its own and the files do not overwrite each other. The working directory is set back
    // afterwards for the next run.
    const auto run_in_subdirectory = [&](const char *name, int format_file, ConstantFieldPipeline &p) {
        std::filesystem::create_directory(ascii_dir / name);
        std::filesystem::current_path(ascii_dir / name);
        p.run(format_file);
        std::filesystem::current_path(ascii_dir);
    };
    ConstantFieldPipeline ascii2, binary, none;
    // Format 0 writes text, 1 writes binary and 2 writes no field files.
    run_in_subdirectory("ascii2", 0, ascii2);
    run_in_subdirectory("binary", 1, binary);
    run_in_subdirectory("none", 2, none);

    // Skips the first two names, which the pipelines do not write.
    const std::vector<std::string> fields(ascii.files.names.begin() + 2, ascii.files.names.end());
    for (const std::string &name : fields) {
        EXPECT_EQ(read_file(ascii_dir / "ascii2" / name), read_file(ascii_dir / name)) << name;
        EXPECT_FALSE(std::filesystem::exists(ascii_dir / "none" / name)) << name;
        // The binary file takes 8 bytes for each line of the text file.
        EXPECT_EQ(read_file(ascii_dir / "binary" / name).size(),
                  8 * read_values(ascii_dir / name).size())
            << name;
    }
    // The format governs only the field files, so the diagnostics appear even when it is 2.
    for (const char *diagnostic : kDiagnostics)
        EXPECT_EQ(read_file(ascii_dir / "none" / diagnostic), read_file(ascii_dir / diagnostic));

    const std::string binary_total = read_file(ascii_dir / "binary" / "pressure.out");
    ASSERT_EQ(binary_total.size(), 512 * sizeof(double));
    // Binary output holds exactly the doubles that the record returns, without the rounding of the
    // text form.
    EXPECT_EQ(std::memcmp(binary_total.data(), binary.P->vector, binary_total.size()), 0);
    for (ConstantFieldPipeline *p : {&ascii2, &binary, &none}) {
        // Exact equality is required, because the format must not affect the computation.
        EXPECT_EQ(values_of(p->P.rec), values_of(ascii.P.rec));
        EXPECT_EQ(values_of(p->VX.rec), values_of(ascii.VX.rec));
        EXPECT_EQ(values_of(p->VY.rec), values_of(ascii.VY.rec));
        EXPECT_EQ(values_of(p->VZ.rec), values_of(ascii.VZ.rec));
    }
}

TEST(PressurePipeline, SingleCellGridWritesAnEmptyDifferenceFile) {
    TempWorkDir dir;
    int n[3] = {1, 1, 1};
    Stats stats(2.0);
    double value = 0.3;
    realization_mod Y{1, 1, &value};
    OwnedRecord P, VX, VY, VZ;
    PipelineFiles files;
    pgeneration(n, make_grid(1, 1, 1, 2.0, 1.0, 0.5), stats.rec, vario_mod{}, files.list(),
                {1.0, 0.5, 0.25}, &Y, &P, &VX, &VY, &VZ, 0);
    ASSERT_TRUE(std::filesystem::exists("gp.out"));
    // One cell has no neighbour, so there is no difference to write, but the file is still
    // created.
    EXPECT_EQ(std::filesystem::file_size("gp.out"), 0u);
    // The one node carries the zero wave vector: the mean flow's part, no pressure.
    EXPECT_NEAR(P->vector[0], -1.75, 1e-15);
    // The projection has nothing to remove at a zero wave vector, so the perturbation is the mean
    // times the gradient times the field, 0.6. The mean flow adds the gradient over the cell size
    // times the mean, 1.0.
    EXPECT_NEAR(VX->vector[0], 2.0 * 1.0 * 0.3 + 1.0 / 2.0 * 2.0, 1e-15);
    EXPECT_NEAR(VY->vector[0], 2.0 * 0.5 * 0.3 + 0.5 * 2.0, 1e-15);
    EXPECT_NEAR(VZ->vector[0], 2.0 * 0.25 * 0.3 + 0.25 / 0.5 * 2.0, 1e-15);
}

TEST(PressurePipeline, FailedPerturbationStepWritesNoFile) {
    TempWorkDir dir;
    ConstantFieldPipeline pipeline;
    // Only the count is changed. The vector behind it still holds 512 values.
    pipeline.Y.n = 500;  // not the node count of the solver-1 extended grid
    const auto child = run_in_child([&] { pipeline.run(0); });
    // The single message shows that the pipeline stops after the failed step and does not go on to
    // the total fields.
    EXPECT_EQ(child.out, "FFTPressure: the field holds 500 values, 512 expected\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}
