// Wave vectors, direction normalisation, packed matrix product and the spectral
// directional derivative.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <algorithm>
#include <string>
#include <vector>

#include "geostat.h"
#include "test_support.h"

using zorvel_test::run_in_child;

namespace {

// One length n with the signed frequency index expected at each position. Indices rise from 0 to
// n/2 and then continue from the negative end, so 7 gives 0 1 2 3 -3 -2 -1, while 8 keeps its
// middle index positive as 4.
struct FrequencyTable {
    int n;
    std::vector<double> expected;
};

}  // namespace

TEST(WaveVectors, OneDimensionalTablesFollowTheTransformOrder) {
    const std::vector<FrequencyTable> cases = {
        {1, {0}},
        {2, {0, 1}},
        {7, {0, 1, 2, 3, -3, -2, -1}},
        {8, {0, 1, 2, 3, 4, -3, -2, -1}},
    };
    for (const auto &c : cases) {
        // One spare element past the n entries holds 99.0 as a sentinel; it must survive, which
        // shows that exactly n values were written.
        std::vector<double> vec(c.n + 1, 99.0);
        waveVectorCompute1D(c.n, vec.data());
        EXPECT_EQ(std::vector<double>(vec.begin(), vec.begin() + c.n), c.expected) << "n = " << c.n;
        EXPECT_EQ(vec[c.n], 99.0) << "wrote past the table for n = " << c.n;
    }
}

// Each entry is the dot product of the direction with the three axis indices, x running fastest.
// For (0.5, 2, 0) on a 4 x 2 x 1 grid the cell a = 3, b = 1 gives 0.5 * -1 + 2 * 1 = 1.5. The
// direction is used as given, without normalising it.
TEST(WaveVectors, ThreeDimensionalTableProjectsOnTheDirection) {
    struct Case {
        double dir[3];
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {{1, 0, 0}, {0, 1, 2, -1, 0, 1, 2, -1}},
        {{0, 1, 0}, {0, 0, 0, 0, 1, 1, 1, 1}},
        {{0.5, 2, 0}, {0, 0.5, 1, -0.5, 2, 2.5, 3, 1.5}},
    };
    for (const auto &c : cases) {
        // The table is 1-based: 4 * 2 * 1 cells need 9 elements, with the values in entries 1 to
        // 8. The fill value -7.0 is not among the expected values, so a skipped entry shows up
        // too.
        std::vector<double> table(9, -7.0);
        double dir[3] = {c.dir[0], c.dir[1], c.dir[2]};
        waveVectorCompute3D(4, 2, 1, dir, table.data());
        EXPECT_EQ(table[0], -7.0) << "entry 0 must never be written";
        EXPECT_EQ(std::vector<double>(table.begin() + 1, table.end()), c.expected);
    }
}

// With NX = NY = 1 the z index is the sole contribution, so the table is the three-point order 0,
// 1, -1 itself.
TEST(WaveVectors, ZDirectionUsesTheThirdAxisTable) {
    double dir[3] = {0, 0, 1};
    std::vector<double> table(1 + 1 * 1 * 3);
    waveVectorCompute3D(1, 1, 3, dir, table.data());
    EXPECT_EQ(std::vector<double>(table.begin() + 1, table.end()), (std::vector<double>{0, 1, -1}));
}

TEST(WaveVectors, RefusesMissingArraysAndUnusableLengthsWithAMessage) {
    double dir[3] = {1, 0, 0};
    // Five elements are what a 2 x 2 x 1 grid needs with the unused entry 0. The value 3 marks
    // them as untouched.
    double table[5] = {3, 3, 3, 3, 3};
    const auto result = run_in_child([&] {
        waveVectorCompute3D(2, 2, 1, dir, nullptr);
        waveVectorCompute3D(2, 2, 1, nullptr, table);
        waveVectorCompute3D(0, 2, 1, dir, table);
        // The product of -2 and -2 is 4, so a check on the product alone would accept these
        // lengths; each length has to be tested by itself.
        waveVectorCompute3D(-2, -2, 1, dir, table);
        // 65536 * 65536 is 2^32, which does not fit an int and would wrap to 0 in 32-bit
        // arithmetic.
        waveVectorCompute3D(65536, 65536, 1, dir, table);
        // The table is checked inside the body and a change is turned into exit status 3, because
        // the status and the printed text are what the test looks at afterwards.
        for (double v : table)
            if (v != 3.0) std::_Exit(3);
    });
    EXPECT_EQ(result.exit_status, 0) << "a refused call wrote into the table";
    EXPECT_EQ(result.out,
              "waveVectCompute : no table given to receive waveVect\n"
              "waveVectCompute : no direction given\n"
              "waveVectCompute : lengths must be at least 1 and their product must fit an int\n"
              "waveVectCompute : lengths must be at least 1 and their product must fit an int\n"
              "waveVectCompute : lengths must be at least 1 and their product must fit an int\n");
}

// An address-space limit cannot be set under AddressSanitizer, whose shadow
// memory is reserved up front.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimitWorks = false;
#else
// A constant rather than an #if around the tests, so that the tests depending on the limit are
// still compiled in both configurations and skip themselves at run time.
constexpr bool kAddressSpaceLimitWorks = true;
#endif

// Limits the child's address space to what it uses now plus `headroom` bytes,
// so that the allocation that crosses the limit fails.
static void limit_address_space(std::size_t headroom) {
    // The first number in statm is the total size of the process's address space in pages, the
    // same quantity that RLIMIT_AS restricts.
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    // The ASSERT macros return from the current function, which is why this helper returns void. A
    // failure here ends the helper but not the body that called it.
    ASSERT_EQ(std::fscanf(statm, "%lu", &pages), 1);
    std::fclose(statm);
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    // Soft and hard limits are both lowered, so an ordinary process cannot raise them again. Call
    // this from a body given to run_in_child, or the remaining tests would run under the limit.
    struct rlimit rl = {limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &rl), 0);
}

TEST(WaveVectors, EachFailedAllocationIsReportedAndLeavesTheTableUnchanged) {
    if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "address-space limit unavailable";
    // Every work array of one of these grids takes kLarge doubles (or 1);
    // a headroom of h arrays lets the first floor(h) allocations succeed.
    constexpr int kLarge = 1 << 23;
    // 2^23 doubles of 8 bytes are 64 MiB. The arrays are this large so that the half array of
    // slack in each case outweighs small allocations made along the way.
    constexpr std::size_t kArrayBytes = sizeof(double) * kLarge;
    struct Case {
        int nX, nY, nZ;
        // Headroom in units of one large array. With 3.5 the three projected arrays fit and the
        // long axis decides what fails next: for nY = kLarge, vecX holds a single length and fits
        // in the remaining half, so vecY is the one refused.
        double arrays_that_fit;
        const char *message;
    };
    const std::vector<Case> cases = {
        {kLarge, 1, 1, 0.5, "waveVectCompute : No memory available for waveVect3DX\n"},
        {kLarge, 1, 1, 1.5, "waveVectCompute : No memory available for waveVect3DY\n"},
        {kLarge, 1, 1, 2.5, "waveVectCompute : No memory available for waveVect3DZ\n"},
        {kLarge, 1, 1, 3.5, "waveVectCompute : No memory available for vecX\n"},
        {1, kLarge, 1, 3.5, "waveVectCompute : No memory available for vecY\n"},
        {1, 1, kLarge, 3.5, "waveVectCompute : No memory available for vecZ\n"},
    };
    for (const auto &c : cases) {
        const auto result = run_in_child([&] {
            // The output table is mapped before the limit and must stay untouched.
            std::vector<double> table(static_cast<std::size_t>(kLarge) + 1, 5.0);
            double dir[3] = {1, 1, 1};
            limit_address_space(static_cast<std::size_t>(c.arrays_that_fit * kArrayBytes));
            waveVectorCompute3D(c.nX, c.nY, c.nZ, dir, table.data());
            for (double v : table)
                if (v != 5.0) std::_Exit(3);
        });
        EXPECT_EQ(result.exit_status, 0) << c.message;
        // The whole output is compared, so a failed allocation must yield exactly one message and
        // the routine must stop there.
        EXPECT_EQ(result.out, c.message);
    }
}

// (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0). The negative z case shows that the sign is
// kept.
TEST(NormAxes, DividesByTheLength) {
    struct Case {
        double vec[3];
        double expected[3];
    };
    const std::vector<Case> cases = {
        {{3, 4, 0}, {0.6, 0.8, 0}},
        {{0, 0, -2}, {0, 0, -1}},
        {{2, 0, 0}, {1, 0, 0}},
    };
    for (const auto &c : cases) {
        double vec[3] = {c.vec[0], c.vec[1], c.vec[2]};
        double normed[3] = {};
        normAxes(vec, normed);
        // EXPECT_DOUBLE_EQ accepts a difference of a few units in the last place, which the
        // division by a computed length may introduce.
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(normed[i], c.expected[i]) << i;
        EXPECT_EQ(vec[0], c.vec[0]);  // the direction is read only
    }
}

// The result array is missing in the first call and the direction in the second. Both must return
// normally after printing, hence exit status 0.
TEST(NormAxes, RefusesMissingArraysWithAMessage) {
    double vec[3] = {1, 2, 2};
    const auto result = run_in_child([&] {
        normAxes(vec, nullptr);
        double normed[3] = {};
        normAxes(nullptr, normed);
    });
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "normAxes: no array given to receive normed\nnormAxes: no direction given\n");
}

// The matrix is stored as its lower triangle row by row, with element (i, j), j <= i, at i * (i +
// 1) / 2 + j. In the order 3 case element (2, 1) is at 3 + 1 = 4, which holds 5, and it also
// serves as element (1, 2).
TEST(MatVec, PackedSymmetricProduct) {
    // Order 2: C = (c00, c10, c11).
    double C2[3] = {2, 3, 5};
    double x2[2] = {7, 11};
    double b2[2] = {};
    mat_vec(C2, x2, b2, 2);
    // Exact comparison is sound because small integers and their sums are represented exactly in a
    // double; the two results are 47 and 76.
    EXPECT_EQ(b2[0], 2 * 7 + 3 * 11);
    EXPECT_EQ(b2[1], 3 * 7 + 5 * 11);

    // Order 3 against the full matrix [[1,2,4],[2,3,5],[4,5,6]].
    double C3[6] = {1, 2, 3, 4, 5, 6};
    double x3[3] = {1, -1, 2};
    double b3[3] = {};
    mat_vec(C3, x3, b3, 3);
    EXPECT_EQ(b3[0], 1 - 2 + 8);
    EXPECT_EQ(b3[1], 2 - 3 + 10);
    EXPECT_EQ(b3[2], 4 - 5 + 12);

    // Order 0 is a valid call that must leave the result array alone.
    double untouched[1] = {42};
    mat_vec(C2, x2, untouched, 0);
    EXPECT_EQ(untouched[0], 42);
}

// ---------------------------------------------------------------------------
// The directional derivative.

namespace {

using zorvel_test::read_file;
using zorvel_test::TempWorkDir;

constexpr double kPi = 3.14159265358979323846;

struct Captured {
    std::string out;
    std::string err;
};

// Runs `body` with standard output and standard error sent to files, in this
// process, so that the records it fills can be checked afterwards.
Captured capture_output(const std::function<void()> &body) {
    // Text still buffered from before must go to the real streams now; otherwise it would be
    // flushed into the temporary files and counted as output of the body.
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    // Duplicates keep the original destinations open, since dup2 below closes descriptors 1 and 2
    // before reusing them.
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    body();
    // The flush has to come before the descriptors are restored. Output is held in the stdio
    // buffers, and a later flush would send it to the original destination instead of the file.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    // The redirected descriptor shared its file offset with this FILE, so after the body the
    // offset is at the end of the text and a rewind is needed before reading. Closing a tmpfile
    // also deletes it.
    auto slurp = [](std::FILE *file) {
        std::string text;
        std::rewind(file);
        // The character is kept as an int so that EOF stays distinct from a byte of value 255.
        for (int ch; (ch = std::fgetc(file)) != EOF;) text += static_cast<char>(ch);
        std::fclose(file);
        return text;
    };
    return {slurp(out), slurp(err)};
}

grid_mod unit_grid(int nx, int ny, int nz) { return {nx, ny, nz, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0}; }

// No structures: every axis keeps its cell count when that count is 1 or an
// even number with small prime factors, and is padded otherwise.
vario_mod no_structures() { return {0, nullptr, nullptr, nullptr, nullptr, nullptr}; }

// A field record over caller-owned values.
struct Field {
    // Must be declared before rec: members are initialised in declaration order, and rec takes its
    // size and pointer from this vector after the move.
    std::vector<double> values;
    // Points into values without owning them. A copied Field would still point at the source's
    // values, so pass a Field by reference.
    realization_mod rec;
    explicit Field(std::vector<double> v, int code = 2)
        : values(std::move(v)), rec{static_cast<int>(values.size()), code, values.data()} {}
};

// Samples value_at over the grid with x fastest, then y, then z, so cell (a, b, c) ends up at a +
// NX * (b + NY * c). On a 4 x 2 x 1 grid cell (3, 1, 0) is element 7. Fields and expected results
// are both built this way, so they line up cell by cell.
template <class F>
std::vector<double> on_grid(const grid_mod &g, F value_at) {
    std::vector<double> values;
    for (int c = 0; c < g.NZ; ++c)
        for (int b = 0; b < g.NY; ++b)
            for (int a = 0; a < g.NX; ++a) values.push_back(value_at(a, b, c));
    return values;
}

// The size and pointer are asserted first because the loop reads rec.vector by the expected size.
// A tolerance of 0 demands equal values.
void expect_near_values(const realization_mod &rec, const std::vector<double> &expected,
                        double tolerance) {
    ASSERT_EQ(rec.n, static_cast<int>(expected.size()));
    ASSERT_NE(rec.vector, nullptr);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(rec.vector[i], expected[i], tolerance) << "cell " << i;
}

// The diagnostic files hold one value per line with six decimals, so comparing against this text
// checks the order, the count and the values to that precision.
std::string fixed_lines(const std::vector<double> &values) { return zorvel_test::lines_of(values, "%f\n"); }

// The tests read and create files by relative name, and gtest builds a new fixture object for each
// test, so workdir is set up afresh every time.
class Derivative : public ::testing::Test {
  protected:
    // Some tests set this variable and leave it set. Clearing it here keeps a test independent of
    // those run before it and of the caller's environment.
    void SetUp() override { unsetenv("ZORVEL_DIAG_DIR"); }
    TempWorkDir workdir;
};

}  // namespace

TEST_F(Derivative, PeriodicSinesGiveCosinesScaledByTheFrequencyIndex) {
    // Unpadded grids: the wave numbers are frequency indices, so the derivative
    // of sin(2*pi*a/N) is cos(2*pi*a/N).
    auto wave = [](int i, int count) { return std::sin(2 * kPi * i / count); };
    // The slope has no factor 2 * pi / N because the wave number is the bare frequency index,
    // which is 1 for a single period across the axis.
    auto slope = [](int i, int count) { return std::cos(2 * kPi * i / count); };
    struct Case {
        const char *name;
        grid_mod grid;
        double dir[3];
        // The functions hold references to wave and slope, so the case table must not outlive
        // those two lambdas.
        std::function<double(int, int, int)> field, derivative;
    };
    const std::vector<Case> cases = {
        {"x line", unit_grid(8, 1, 1), {1, 0, 0},
         [&](int a, int, int) { return wave(a, 8); }, [&](int a, int, int) { return slope(a, 8); }},
        {"NX = 1", unit_grid(1, 8, 1), {0, 1, 0},
         [&](int, int b, int) { return wave(b, 8); }, [&](int, int b, int) { return slope(b, 8); }},
        {"NY = 1 below NZ > 1", unit_grid(4, 1, 8), {0, 0, 3},
         [&](int, int, int c) { return wave(c, 8); }, [&](int, int, int c) { return slope(c, 8); }},
        {"oblique", unit_grid(8, 4, 1), {3, 4, 0},
         [&](int a, int b, int) { return wave(a, 8) + 2 * wave(b, 4); },
         [&](int a, int b, int) { return 0.6 * slope(a, 8) + 0.8 * 2 * slope(b, 4); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        grid_mod grid = c.grid;
        // Code 4 differs from the default 2, so the later check on dz shows that the code is
        // carried over from the input record.
        Field z(on_grid(grid, c.field), 4);
        zorvel_test::OwnedRecord dz;
        double dir[3] = {c.dir[0], c.dir[1], c.dir[2]};
        const Captured run = capture_output([&] { derivReal(&z.rec, &dz, dir, &grid, no_structures()); });
        // In the oblique case the direction (3, 4, 0) is normalised to (0.6, 0.8, 0). The y wave
        // has amplitude 2, so it contributes 0.8 * 2 times its cosine.
        expect_near_values(dz.rec, on_grid(grid, c.derivative), 1e-12);
        EXPECT_EQ(dz->code, 4);
        char sizes[96];
        // The logged transform sizes must equal the cell counts, which confirms that none of these
        // grids was padded; with padding the cosine formula would not hold.
        std::snprintf(sizes, sizeof sizes, "n[0] = %d\nn[1] = %d\nn[2] = %d\n", grid.NX, grid.NY, grid.NZ);
        EXPECT_NE(run.out.find(sizes), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(Derivative, OnlyTheNormalisedDirectionCounts) {
    grid_mod grid = unit_grid(8, 1, 1);
    // The ramp breaks the periodicity and spreads the field over several frequencies, so the
    // comparison covers more than a single coefficient.
    Field z(on_grid(grid, [](int a, int, int) { return std::sin(2 * kPi * a / 8) + 0.25 * a; }));
    zorvel_test::OwnedRecord unit, doubled;
    double one[3] = {1, 0, 0};
    double two[3] = {2, 0, 0};
    capture_output([&] { derivReal(&z.rec, &unit, one, &grid, no_structures()); });
    const Captured run = capture_output([&] { derivReal(&z.rec, &doubled, two, &grid, no_structures()); });
    ASSERT_EQ(doubled->n, 8);
    // Exact equality is expected because (2, 0, 0) divided by its length 2 gives (1, 0, 0) without
    // rounding, so both runs do the same arithmetic.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(doubled->vector[i], unit->vector[i]) << i;
    EXPECT_NE(run.out.find("Derivation direction (normed) 1.000000 0.000000 0.000000\n"),
              std::string::npos);
}

// The derivative the routine defines, summed directly: forward DFT of the padded
// field over the extended grid, each coefficient at a position inside the
// field's corner times i * (nDir . frequency indices of the field's grid), zero
// elsewhere, inverse DFT divided by the node count.
static std::vector<double> direct_derivative(const grid_mod &g, const int n[3], const double nDir[3],
                                             const std::vector<double> &field) {
    // Maps a position to its signed index in the same order as waveVectorCompute1D: for a count of
    // 7, position 3 stays 3 and position 4 becomes -3.
    auto index = [](int k, int count) { return k <= count / 2 ? k : k - count; };
    const int counts[3] = {g.NX, g.NY, g.NZ};
    std::vector<double> re(static_cast<size_t>(n[0]) * n[1] * n[2]), im(re.size());
    size_t e = 0;
    for (int kc = 0; kc < n[2]; ++kc)
        for (int kb = 0; kb < n[1]; ++kb)
            for (int ka = 0; ka < n[0]; ++ka, ++e) {
                const int k[3] = {ka, kb, kc};
                bool inside = true;
                double m = 0;
                for (int d = 0; d < 3; ++d) {
                    inside = inside && k[d] < counts[d];
                    // The index is taken from the field's count, not the padded one. With 7 cells
                    // padded to 8, position 4 gives -3, whereas an 8-point order would give 4.
                    if (k[d] < counts[d]) m += nDir[d] * index(k[d], counts[d]);
                }
                // re and im were created filled with zeros, so skipping a node leaves its
                // coefficient at zero.
                if (!inside) continue;
                double xr = 0, xi = 0;
                size_t cell = 0;
                // Summing over the field's cells is enough because the padding nodes hold zero.
                // The angle still divides by the extended lengths n, as the transform runs over
                // the whole extended grid.
                for (int c = 0; c < g.NZ; ++c)
                    for (int b = 0; b < g.NY; ++b)
                        for (int a = 0; a < g.NX; ++a, ++cell) {
                            const double angle = -2 * kPi * (double(ka) * a / n[0] + double(kb) * b / n[1] +
                                                             double(kc) * c / n[2]);
                            xr += field[cell] * std::cos(angle);
                            xi += field[cell] * std::sin(angle);
                        }
                // Multiplying xr + i * xi by i * m gives -m * xi + i * m * xr, hence the swap of
                // parts and the single minus sign.
                re[e] = -m * xi;
                im[e] = m * xr;
            }
    std::vector<double> result;
    const double ntot = static_cast<double>(re.size());
    // The result is evaluated at the field's cells alone; values at padding nodes are not part of
    // the derivative.
    for (int c = 0; c < g.NZ; ++c)
        for (int b = 0; b < g.NY; ++b)
            for (int a = 0; a < g.NX; ++a) {
                double sum = 0;
                size_t f = 0;
                for (int kc = 0; kc < n[2]; ++kc)
                    for (int kb = 0; kb < n[1]; ++kb)
                        for (int ka = 0; ka < n[0]; ++ka, ++f) {
                            const double angle = 2 * kPi * (double(ka) * a / n[0] + double(kb) * b / n[1] +
                                                            double(kc) * c / n[2]);
                            // This is the real part of the inverse sum. Zeroing nodes can break
                            // the conjugate symmetry: with 7 cells in 8 nodes, coefficient 1 is
                            // kept and its partner 7 is dropped, so an imaginary part can remain
                            // and is discarded.
                            sum += re[f] * std::cos(angle) - im[f] * std::sin(angle);
                        }
                result.push_back(sum / ntot);
            }
    return result;
}

TEST_F(Derivative, PaddedGridsMatchADirectSumAndLogTheirArrays) {
    struct Case {
        grid_mod grid;
        // Transform sizes expected after padding. At least one axis grows in each case, such as 3
        // x 5 x 1 becoming 4 x 6 x 1, while axes of length 1 or 2 stay as they are.
        int n[3];
        double dir[3];
    };
    const std::vector<Case> cases = {
        {unit_grid(7, 1, 1), {8, 1, 1}, {1, 0, 0}},
        {unit_grid(3, 5, 1), {4, 6, 1}, {1, 2, 0}},
        {unit_grid(3, 1, 5), {4, 1, 6}, {-1, 0, 2}},
        {unit_grid(2, 3, 3), {2, 4, 4}, {1, 1, 1}},
    };
    for (const auto &c : cases) {
        grid_mod grid = c.grid;
        SCOPED_TRACE(testing::Message() << grid.NX << " x " << grid.NY << " x " << grid.NZ);
        Field z(on_grid(grid, [](int a, int b, int k) { return std::cos(1.3 * a + 0.7 * b * b - 0.4 * k) + 0.1 * a * k; }));
        zorvel_test::OwnedRecord dz;
        double dir[3] = {c.dir[0], c.dir[1], c.dir[2]};
        const Captured run = capture_output([&] { derivReal(&z.rec, &dz, dir, &grid, no_structures()); });
        double nDir[3];
        normAxes(dir, nDir);
        const std::vector<double> expected = direct_derivative(grid, c.n, nDir, z.values);
        expect_near_values(dz.rec, expected, 1e-12);

        const int ntot = c.n[0] * c.n[1] * c.n[2];
        char header[160];
        // The log gives the node count, the same count plus one, and the longest axis: for 4 x 6 x
        // 1 these are 24, 25 and 6.
        std::snprintf(header, sizeof header, "n[0] = %d\nn[1] = %d\nn[2] = %d\nNTOT = %d, ntot = %d, NMAX = %d\n",
                      c.n[0], c.n[1], c.n[2], ntot, ntot + 1, std::max({c.n[0], c.n[1], c.n[2]}));
        EXPECT_NE(run.out.find(header), std::string::npos) << run.out;

        // Wave numbers in extended-grid order: the field grid's projected
        // indices in its corner, 0 at every padding position.
        std::vector<double> table(1 + static_cast<size_t>(grid.NX) * grid.NY * grid.NZ);
        // Computed on the field's grid, not the extended one, since the indices follow the field's
        // counts.
        waveVectorCompute3D(grid.NX, grid.NY, grid.NZ, nDir, table.data());
        std::vector<double> waves;
        for (int k = 0; k < c.n[2]; ++k)
            for (int b = 0; b < c.n[1]; ++b)
                for (int a = 0; a < c.n[0]; ++a) {
                    const bool inside = a < grid.NX && b < grid.NY && k < grid.NZ;
                    // The leading 1 skips the unused entry 0. On the 3 x 5 x 1 grid the node a =
                    // 1, b = 2 reads entry 1 + 1 + 3 * 2 = 8.
                    waves.push_back(inside ? table[1 + a + grid.NX * (b + grid.NY * k)] : 0.0);
                }
        EXPECT_EQ(read_file("waveVector.eas"), fixed_lines(waves));
        // The logged field has one line per field cell, without the padding nodes.
        EXPECT_EQ(read_file("realization.eas"), fixed_lines(z.values));
        EXPECT_EQ(read_file("derivative.eas"),
                  fixed_lines(std::vector<double>(dz->vector, dz->vector + dz->n)));
    }
}

TEST_F(Derivative, SevenCellsLogTheirWaveNumbersAndZeroPadding) {
    grid_mod grid = unit_grid(7, 1, 1);
    Field z(std::vector<double>(7, 1.0));
    zorvel_test::OwnedRecord dz;
    double dir[3] = {1, 0, 0};
    capture_output([&] { derivReal(&z.rec, &dz, dir, &grid, no_structures()); });
    // Eight lines for seven cells: the first seven are the indices for a count of 7 and the last
    // belongs to the padding node. Writing the text out keeps this check independent of
    // waveVectorCompute3D.
    EXPECT_EQ(read_file("waveVector.eas"),
              "0.000000\n1.000000\n2.000000\n3.000000\n-3.000000\n-2.000000\n-1.000000\n0.000000\n");
}

TEST_F(Derivative, EchoesTwoStructuresAsGivenAndPreparesTheirAxes) {
    grid_mod grid = unit_grid(8, 1, 1);
    int types[2] = {1, 5};
    double alpha[2] = {1.0, 1.5};
    // Nine numbers per structure, three per axis. The first two axes are given; the zeros in the
    // last three places are filled in by the routine, which is why the echo prints six numbers.
    double ap[18] = {1, 0, 0, 0, 2, 0, 0, 0, 0,   //
                     0, 1, 0, 0, 0, 1, 0, 0, 0};
    double scf[6] = {1, 3, 0, 2, 4, 6};
    double var[2] = {0.5, 0.25};
    vario_mod vario = {2, types, alpha, ap, scf, var};
    Field z(std::vector<double>(8, 0.0));
    zorvel_test::OwnedRecord dz;
    double dir[3] = {0, 0, -5};
    const Captured run = capture_output([&] { derivReal(&z.rec, &dz, dir, &grid, vario); });
    // Along x the widest reach is sqrt(6) cells (third axis of the second
    // structure, length 6): 8 + 2 = 10 nodes.
    EXPECT_EQ(run.out,
              "grid.Nx = 8\ngrid.Ny = 1\ngrid.Nz = 1\nvario.Nvario = 2\n"
              "Component 0:\nType: 1\nExponent: 1.000000\n"
              "Anisotropy axes: 1.000000 0.000000 0.000000 0.000000 2.000000 0.000000\n"
              "Correlation length:\naxe1 :1.000000\naxe2 :3.000000\naxe3 :0.000000\n"
              "Variance: 0.500000\n"
              "Component 1:\nType: 5\nExponent: 1.500000\n"
              "Anisotropy axes: 0.000000 1.000000 0.000000 0.000000 0.000000 1.000000\n"
              "Correlation length:\naxe1 :2.000000\naxe2 :4.000000\naxe3 :6.000000\n"
              "Variance: 0.250000\n"
              "n[0] = 10\nn[1] = 1\nn[2] = 1\n"
              "NTOT = 10, ntot = 11, NMAX = 10\n"
              "Derivation direction (normed) 0.000000 0.000000 -1.000000\n"
              "after second fourt \n"
              "before saving file \n"
              "after saving file \n");
    EXPECT_EQ(scf[2], 1.0);  // a zero length becomes 1
    // The second axis (0, 2, 0) is first normalised to (0, 1, 0) and then divided by its length 3.
    // The caller's arrays are changed in place.
    EXPECT_DOUBLE_EQ(ap[4], 1.0 / 3.0);
    // Entry 15 is 9 + 6, the start of the second structure's third axis, the cross product of (0,
    // 1, 0) and (0, 0, 1).
    EXPECT_DOUBLE_EQ(ap[15], 1.0 / 6.0);  // third axis (1, 0, 0) / 6
    expect_near_values(dz.rec, std::vector<double>(8, 0.0), 0.0);
}

TEST_F(Derivative, DiagnosticDirectoryFollowsTheSetting) {
    grid_mod grid = unit_grid(4, 1, 1);
    Field z({1, 2, 3, 4});
    double dir[3] = {1, 0, 0};
    // The directory is created before the run, and the files must then appear there and not in the
    // working directory as well.
    std::filesystem::create_directory("diag");
    setenv("ZORVEL_DIAG_DIR", "diag", 1);
    zorvel_test::OwnedRecord dz;
    capture_output([&] { derivReal(&z.rec, &dz, dir, &grid, no_structures()); });
    for (const char *name : {"waveVector.eas", "realization.eas", "derivative.eas"}) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path("diag") / name)) << name;
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
    }
    EXPECT_EQ(read_file("diag/realization.eas"), "1.000000\n2.000000\n3.000000\n4.000000\n");
}

TEST_F(Derivative, GoesOnWithoutDiagnosticFilesThatCannotBeCreated) {
    grid_mod grid = unit_grid(8, 1, 1);
    Field z(on_grid(grid, [](int a, int, int) { return std::sin(2 * kPi * a / 8); }));
    double dir[3] = {1, 0, 0};
    setenv("ZORVEL_DIAG_DIR", "no/such/directory", 1);
    zorvel_test::OwnedRecord dz;
    const Captured run = capture_output([&] { derivReal(&z.rec, &dz, dir, &grid, no_structures()); });
    // One message per file, in the order the files are opened. Losing the logs must not affect the
    // result, which is checked next.
    EXPECT_EQ(run.err,
              "zorvel: cannot open no/such/directory/waveVector.eas for writing\n"
              "zorvel: cannot open no/such/directory/realization.eas for writing\n"
              "zorvel: cannot open no/such/directory/derivative.eas for writing\n");
    expect_near_values(dz.rec, on_grid(grid, [](int a, int, int) { return std::cos(2 * kPi * a / 8); }), 1e-12);
}

TEST_F(Derivative, InPlaceKeepsTheFieldForTheLogAndHandsOverANewVector) {
    grid_mod grid = unit_grid(8, 1, 1);
    std::vector<double> original = on_grid(grid, [](int a, int, int) { return std::sin(2 * kPi * a / 8); });
    // The field comes from malloc because the record ends up holding a vector that is released
    // with std::free, and both blocks are handled alike.
    double *field = static_cast<double *>(std::malloc(8 * sizeof(double)));
    std::copy(original.begin(), original.end(), field);
    realization_mod z = {8, 2, field};
    double dir[3] = {1, 0, 0};
    capture_output([&] { derivReal(&z, &z, dir, &grid, no_structures()); });
    // The routine must not write over or free the input vector, even when both arguments are the
    // same record. The caller keeps the old pointer and has to release it as well as the new one.
    EXPECT_NE(z.vector, field);
    EXPECT_EQ(read_file("realization.eas"), fixed_lines(original));
    expect_near_values(z, on_grid(grid, [](int a, int, int) { return std::cos(2 * kPi * a / 8); }), 1e-12);
    std::free(field);
    std::free(z.vector);
}

TEST_F(Derivative, StopsOnUnusableInputWithDzUnchangedAndNoFiles) {
    static double one_value = 0.0;
    static int type = 1;
    static double alpha = 1, var = 1;
    // The second axis (1, 1, 0) has a dot product of 1 with the first axis (1, 0, 0), so the pair
    // is not orthogonal.
    static double skew_ap[9] = {1, 0, 0, 1, 1, 0, 0, 0, 0};
    static double skew_scf[3] = {1, 1, 1};
    static double good_ap[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    static double good_scf[3] = {4, 4, 4};
    struct Case {
        const char *name;
        grid_mod grid;
        int field_count;  // values the field claims; -1 for no vector
        double dir[3];
        vario_mod vario;
        bool null_dir;
        // Expected end of the standard output. Some refusals come after other lines have been
        // logged, so the text is matched as a suffix.
        const char *last_output;
    };
    const vario_mod none = no_structures();
    const vario_mod skewed = {1, &type, &alpha, skew_ap, skew_scf, &var};
    const vario_mod reaching = {1, &type, &alpha, good_ap, good_scf, &var};
    grid_mod flat_cells = unit_grid(4, 4, 1);
    flat_cells.DX = 0.0;
    // The grid of 65536 x 32767 cells has 2147418112 of them and still fits an int, but padding
    // the odd axis to at least 32768 reaches 2^31 and does not. This separates the check on the
    // extended grid from the check on the cell count.
    const std::vector<Case> cases = {
        {"non-orthogonal axes", unit_grid(4, 1, 1), 4, {1, 0, 0}, skewed, false, "Non orthogonal axes"},
        {"zero cell size", flat_cells, 16, {1, 0, 0}, reaching, false,
         "derivReal: the extended grid cannot be sized (cell sizes must be positive and finite, "
         "and its node count must fit an int)\n"},
        {"extended grid beyond an int", unit_grid(65536, 32767, 1), 65536 * 32767, {1, 0, 0}, none, false,
         "derivReal: the extended grid cannot be sized (cell sizes must be positive and finite, "
         "and its node count must fit an int)\n"},
        {"zero direction", unit_grid(4, 1, 1), 4, {0, 0, 0}, none, false,
         "derivReal: the derivation direction must be finite and of non-zero length\n"},
        {"missing direction", unit_grid(4, 1, 1), 4, {0, 0, 0}, none, true,
         "derivReal: missing field, result record, direction or grid\n"},
        {"field shorter than the grid", unit_grid(4, 2, 1), 4, {1, 0, 0}, none, false,
         "derivReal: the field does not hold one value per grid cell\n"},
        {"field without values", unit_grid(4, 1, 1), -1, {1, 0, 0}, none, false,
         "derivReal: the field does not hold one value per grid cell\n"},
        {"no cells", unit_grid(0, 1, 1), 0, {1, 0, 0}, none, false,
         "derivReal: cell counts must be at least 1 and their product must fit an int\n"},
        {"cell count beyond an int", unit_grid(65536, 65536, 1), 0, {1, 0, 0}, none, false,
         "derivReal: cell counts must be at least 1 and their product must fit an int\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The routine must refuse before reading the field, so a single value
        // stands for the large ones.
        std::vector<double> small(16, 1.0);
        // For a count of -1 the record claims 4 values, matching the 4 cells, so that the null
        // pointer is the one reason left to refuse.
        realization_mod z = {c.field_count < 0 ? 4 : c.field_count, 2,
                             c.field_count < 0 ? nullptr : (c.field_count > 16 ? &one_value : small.data())};
        double previous = 7.0;
        // Values that a successful run would replace; the size, the code and the pointer must all
        // come back unchanged.
        realization_mod dz = {1, 9, &previous};
        double dir[3] = {c.dir[0], c.dir[1], c.dir[2]};
        grid_mod grid = c.grid;
        const Captured run =
            capture_output([&] { derivReal(&z, &dz, c.null_dir ? nullptr : dir, &grid, c.vario); });
        const std::string last = c.last_output;
        // Must hold before the suffix is cut out, since the unsigned subtraction below would wrap
        // around for a shorter output.
        ASSERT_GE(run.out.size(), last.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last) << run.out;
        EXPECT_EQ(dz.n, 1);
        EXPECT_EQ(dz.code, 9);
        EXPECT_EQ(dz.vector, &previous);
        // waveVector.eas is the first of the three diagnostic files, so its absence shows that the
        // routine stopped before logging arrays.
        EXPECT_FALSE(std::filesystem::exists("waveVector.eas"));
    }
}

TEST_F(Derivative, StopsWhenTheWaveVectorsCannotBeComputed) {
    if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "address-space limit unavailable";
    // 2^23 cells: each wave-number array takes as much room as the field.
    constexpr int kCells = 1 << 23;
    constexpr std::size_t kArrayBytes = sizeof(double) * kCells;
    struct Case {
        // Room left once the field exists. The table waveVect is allocated first, then the
        // projected arrays: with 3.5, waveVect, waveVect3DX and waveVect3DY fit and waveVect3DZ
        // fails.
        double arrays_that_fit;
        const char *message;
    };
    const std::vector<Case> cases = {
        {0.5, "waveVectCompute : No memory available for waveVect\n"},
        {1.5, "waveVectCompute : No memory available for waveVect3DX\n"},
        {3.5, "waveVectCompute : No memory available for waveVect3DZ\n"},
    };
    for (const auto &c : cases) {
        const auto result = run_in_child([&] {
            // 256 * 256 * 128 is 2^23 cells. The axes are powers of two and there are no
            // structures, so the grid is not padded.
            grid_mod grid = unit_grid(256, 256, 128);
            std::vector<double> values(kCells, 1.0);
            realization_mod z = {kCells, 2, values.data()};
            realization_mod dz = {0, 0, nullptr};
            double dir[3] = {1, 0, 0};
            // Set after the field is allocated, so that the headroom is left for what derivReal
            // allocates itself.
            limit_address_space(static_cast<std::size_t>(c.arrays_that_fit * kArrayBytes));
            derivReal(&z, &dz, dir, &grid, no_structures());
            // dz starts empty and must stay so: a failure inside the wave-vector step has to stop
            // the whole derivative before a result is handed over.
            if (dz.n != 0 || dz.vector != nullptr) std::_Exit(3);
        });
        EXPECT_EQ(result.exit_status, 0) << c.message;
        const std::string message = c.message;
        ASSERT_GE(result.out.size(), message.size());
        EXPECT_EQ(result.out.substr(result.out.size() - message.size()), message) << result.out;
        EXPECT_FALSE(std::filesystem::exists("waveVector.eas"));
    }
}
