// The planning effort of the FFTW transforms and the wisdom file behind it:
// measured fields are the same for any thread count and in every process that
// plans from the same wisdom, close to estimate's; estimate keeps its bits
// whatever measured planning happened before; the wisdom file is made private,
// replaced whole, and ignored when it is not wisdom; what is planted in the
// cache (a FIFO, links, another user's or a shared directory) neither hangs the
// plan nor is trusted, and is said in the report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "structure_builder.h"
#include "test_support.h"
#include "zorvel/zorvel.h"

namespace {

namespace fs = std::filesystem;

// The name serves both as the printed value and as the test's suffix, so it must be unique and
// hold nothing but letters, digits and underscores. The cells are those asked for; padding says
// how the plan may extend them.
struct Grid {
    const char *name;
    int padding;
    int cells[3];
};

// Extended grids of several factors (2, 3, 5, 7 and larger primes appear).
const Grid kGrids[] = {
    {"exact", ZORVEL_PADDING_EXACT, {21, 14, 10}},
    {"compact", ZORVEL_PADDING_COMPACT, {30, 18, 12}},
};

// Found by gtest through the argument's namespace; without it a failing test would show the struct
// as raw bytes.
void PrintTo(const Grid &g, std::ostream *os) { *os << g.name; }

// Draws one field with a fixed structure, unit spacing and counter noise 5, so two calls for the
// same grid differ in effort and threads alone. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value; when no plan is made, the result stays all zeros.
std::vector<double> field(const Grid &g, int effort, int threads) {
    const zorvel_structure s = zorvel_test::structure(1, 1.0, 6.0, 4.0, 3.0);
    const double spacing[3] = {1.0, 1.0, 1.0};
    zorvel_model *model = nullptr;
    zorvel_plan *plan = nullptr;
    zorvel_noise *noise = nullptr;
    zorvel_options options;
    zorvel_options_init(&options);
    options.padding = g.padding;
    options.threads = threads;
    options.effort = effort;
    // The cast comes first so that the whole product is formed in size_t; the exact grid gives 21
    // * 14 * 10 = 2940 values.
    std::vector<double> out(static_cast<std::size_t>(g.cells[0]) * g.cells[1] * g.cells[2]);
    EXPECT_EQ(zorvel_model_create(&s, 1, &model), ZORVEL_OK);
    EXPECT_EQ(zorvel_plan_create(model, g.cells, spacing, &options, &plan), ZORVEL_OK) << zorvel_last_error();
    EXPECT_EQ(zorvel_noise_create_counter(5, &noise), ZORVEL_OK);
    if (plan != nullptr) {
        EXPECT_EQ(zorvel_plan_draw(plan, noise, out.data()), ZORVEL_OK) << zorvel_last_error();
    }
    zorvel_noise_destroy(noise);
    zorvel_plan_destroy(plan);
    zorvel_model_destroy(model);
    return out;
}

// Stricter than ==, as 0.0 and -0.0 differ here. Sizes are compared first so that memcmp never
// reads past the shorter vector; two empty vectors count as equal.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class Effort : public ::testing::TestWithParam<Grid> {
  protected:
    // A skip raised in SetUp also keeps the test body from running.
    void SetUp() override {
        if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    }
};

TEST_P(Effort, MeasuredFieldsAgreeAcrossThreadsAndWithEstimateWhoseBitsStay) {
    setenv("ZORVEL_WISDOM", "off", 1);
    const Grid &g = GetParam();
    // Drawn before this test's measured plans, so that the repeat further down can show whether
    // they changed anything for estimate.
    const std::vector<double> estimated = field(g, ZORVEL_EFFORT_ESTIMATE, 1);
    const std::vector<double> measured = field(g, ZORVEL_EFFORT_MEASURE, 1);
    for (int threads : {2, 3}) EXPECT_TRUE(same_bits(field(g, ZORVEL_EFFORT_MEASURE, threads), measured)) << threads;
    // Measured wisdom in the planner does not reach estimate plans.
    EXPECT_TRUE(same_bits(field(g, ZORVEL_EFFORT_ESTIMATE, 2), estimated));
    // The deviation is judged against the largest estimated magnitude, not value by value, so
    // cells near zero do not ask for impossible relative accuracy. With a largest value of 3,
    // differences up to 3e-12 pass.
    double largest = 0.0, difference = 0.0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        largest = std::max(largest, std::fabs(estimated[i]));
        difference = std::max(difference, std::fabs(measured[i] - estimated[i]));
    }
    EXPECT_LE(difference, 1e-12 * largest);
    zorvel_wisdom w;
    zorvel_wisdom_get(&w);
    EXPECT_STREQ(w.file, "");
    EXPECT_EQ(w.saved + w.read + w.failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Grids, Effort, ::testing::ValuesIn(kGrids),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EffortOption, UnknownValuesAreRefusedNamingTheOption) {
    const zorvel_structure s = zorvel_test::structure(1, 1.0, 3.0, 3.0, 3.0);
    const int cells[3] = {6, 6, 6};
    const double spacing[3] = {1.0, 1.0, 1.0};
    zorvel_model *model = nullptr;
    ASSERT_EQ(zorvel_model_create(&s, 1, &model), ZORVEL_OK);
    for (int effort : {-1, 3}) {
        zorvel_options options;
        zorvel_options_init(&options);
        options.effort = effort;
        // Set to null anew for each effort, so the last check shows that the refused call left no
        // plan behind.
        zorvel_plan *plan = nullptr;
        EXPECT_EQ(zorvel_plan_create(model, cells, spacing, &options, &plan), ZORVEL_ERR_INPUT);
        EXPECT_NE(std::string(zorvel_last_error()).find("effort option"), std::string::npos) << zorvel_last_error();
        EXPECT_EQ(plan, nullptr);
    }
    zorvel_model_destroy(model);
}

// A fresh directory under the system's temporary one.
fs::path scratch(const char *name) {
    const fs::path dir = fs::temp_directory_path() / (std::string("zorvel_wisdom_") + name + "_" +
                                                      std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);  // the cache is used only in a private directory
    return dir;
}

// A measured field drawn in a child process (each starts with the planner of
// this one, which has planned nothing), with its wisdom report.
// A child that has not finished after this long hangs (a FIFO waited on): the
// alarm ends it, and the test fails instead of hanging with it.
constexpr unsigned kHangSeconds = 120;

struct ChildField {
    std::vector<double> values;
    zorvel_wisdom wisdom{};  // its file and reason point into the child: see reason
    std::string reason;
    zorvel_test::ChildResult run;
};

ChildField measured_in_child(const fs::path &dir) {
    const fs::path values = dir / "field.bin", report = dir / "wisdom.bin", reason = dir / "reason.txt";
    fs::remove(values);
    fs::remove(report);
    fs::remove(reason);
    ChildField child;
    child.run = zorvel_test::run_in_child([&] {
        alarm(kHangSeconds);
        const std::vector<double> f = field(kGrids[0], ZORVEL_EFFORT_MEASURE, 2);
        zorvel_wisdom w;
        zorvel_wisdom_get(&w);
        std::ofstream(values, std::ios::binary).write(reinterpret_cast<const char *>(f.data()),
                                                      static_cast<std::streamsize>(f.size() * sizeof(double)));
        std::ofstream(report, std::ios::binary).write(reinterpret_cast<const char *>(&w), sizeof w);
        std::ofstream(reason, std::ios::binary) << w.reason;
    });
    const std::string bytes = zorvel_test::read_file(values);
    child.values.resize(bytes.size() / sizeof(double));
    std::memcpy(child.values.data(), bytes.data(), child.values.size() * sizeof(double));
    const std::string w = zorvel_test::read_file(report);
    if (w.size() == sizeof child.wisdom) std::memcpy(&child.wisdom, w.data(), sizeof child.wisdom);
    child.wisdom.file = child.wisdom.reason = nullptr;
    child.reason = zorvel_test::read_file(reason);
    return child;
}

TEST(Wisdom, KeptInAPrivateCacheAndReusedByTheNextProcessForTheSameBits) {
    if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    const fs::path dir = scratch("cache");
    // An earlier test in this process may have left the variable at "off", which the child would
    // see too.
    unsetenv("ZORVEL_WISDOM");
    // Points the cache into the scratch directory, away from the user's own. The "cache" level
    // does not exist yet; the first child has to create it along with "zorvel" below it.
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    const ChildField first = measured_in_child(dir);
    ASSERT_EQ(first.run.exit_status, 0);
    EXPECT_EQ(first.run.out + first.run.err, "");
    EXPECT_EQ(first.wisdom.saved, 1);
    EXPECT_EQ(first.wisdom.read, 0);
    const fs::path zorvel_dir = dir / "cache" / "zorvel";
    struct stat info;
    ASSERT_EQ(stat(zorvel_dir.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: everything for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(zorvel_dir))
        if (entry.path().extension() == ".wisdom") files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(files[0].filename().string().rfind("fftw-", 0), 0u) << files[0];
    EXPECT_EQ(zorvel_test::read_file(files[0]).rfind("(fftw-", 0), 0u);

    // Nothing but the cache directory carries over from the first child, so equal bits must come
    // from planning with its wisdom.
    const ChildField second = measured_in_child(dir);
    ASSERT_EQ(second.run.exit_status, 0);
    EXPECT_EQ(second.wisdom.read, 1);
    EXPECT_EQ(second.wisdom.saved, 0);  // nothing new to add
    // Without this, two empty fields would pass as identical.
    ASSERT_FALSE(first.values.empty());
    EXPECT_TRUE(same_bits(second.values, first.values));
    unsetenv("XDG_CACHE_HOME");
    fs::remove_all(dir);
}

TEST(Wisdom, AFileThatIsNotWisdomIsIgnoredSilentlyAndReplaced) {
    if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
    const fs::path dir = scratch("corrupt");
    const fs::path file = dir / "mine.wisdom";
    struct Case {
        const char *name;
        std::string text;
    };
    // The truncated text already begins like real wisdom, so for that case the saved count, not
    // the prefix check, shows that the file was replaced.
    for (const Case &c : {Case{"garbage", "not wisdom at all\n"}, Case{"truncated", "(fftw-3.3.10 fftw_wisdom #x"},
                          Case{"empty", ""}}) {
        // Written anew in each pass, since the child before has put wisdom in its place.
        std::ofstream(file, std::ios::binary) << c.text;
        setenv("ZORVEL_WISDOM", file.c_str(), 1);
        const ChildField child = measured_in_child(dir);
        ASSERT_EQ(child.run.exit_status, 0) << c.name;
        EXPECT_EQ(child.run.out + child.run.err, "") << c.name;
        EXPECT_EQ(child.wisdom.read, 0) << c.name;
        EXPECT_EQ(child.wisdom.ignored, 1) << c.name;
        EXPECT_EQ(child.wisdom.saved, 1) << c.name;
        EXPECT_EQ(zorvel_test::read_file(file).rfind("(fftw-", 0), 0u) << c.name;
    }
    // A file that cannot be written: the field is made all the same.
    setenv("ZORVEL_WISDOM", "/proc/self/no such directory/x.wisdom", 1);
    // Directories cannot be created under /proc even by root, so saving fails whoever runs the
    // test.
    const ChildField child = measured_in_child(dir);
    EXPECT_EQ(child.run.exit_status, 0);
    EXPECT_EQ(child.run.out + child.run.err, "");
    EXPECT_EQ(child.wisdom.failed, 1);
    EXPECT_EQ(child.wisdom.saved, 0);
    EXPECT_FALSE(child.values.empty());
    // The environment belongs to the whole process, so later tests would otherwise inherit the
    // unusable path.
    unsetenv("ZORVEL_WISDOM");
    fs::remove_all(dir);
}

// What is found in the cache's place, and what the cache must make of it: the
// plan never hangs or prints, the planted entry is left as it was, nothing is
// created outside the cache, and the report gives the reason.
struct Planted {
    const char *name;
    bool needs_root;  // makes an entry another user's
    std::function<void(const fs::path &cache, const fs::path &file, const fs::path &outside)> plant;
    int refused, ignored, failed;
    const char *reason;
    std::function<void(const fs::path &cache, const fs::path &file, const fs::path &outside)> left_alone;
};

void PrintTo(const Planted &p, std::ostream *os) { *os << p.name; }

constexpr uid_t kNobody = 65534;
const char kNotWisdom[] = "not wisdom, and not to be read\n";

void write_text(const fs::path &path, const char *text, fs::perms mode) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

bool fifo_at(const fs::path &path) { return fs::is_fifo(fs::symlink_status(path)); }
bool link_at(const fs::path &path) { return fs::is_symlink(fs::symlink_status(path)); }

const auto kPrivate = fs::perms::owner_read | fs::perms::owner_write;

const Planted kPlanted[] = {
    {"fifo", false, [](auto &, auto &file, auto &) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
     0, 1, 1, "is not a regular file",
     [](auto &, auto &file, auto &) { EXPECT_TRUE(fifo_at(file)); }},
    {"link_to_a_fifo", false,
     [](auto &, auto &file, auto &outside) {
         ASSERT_EQ(mkfifo((outside / "pipe").c_str(), 0600), 0);
         fs::create_symlink(outside / "pipe", file);
     },
     0, 1, 1, "is a symbolic link",
     [](auto &, auto &file, auto &outside) {
         EXPECT_TRUE(link_at(file));
         EXPECT_TRUE(fifo_at(outside / "pipe"));
     }},
    {"link_to_a_file_elsewhere", false,
     [](auto &, auto &file, auto &outside) {
         write_text(outside / "theirs.wisdom", kNotWisdom, kPrivate);
         fs::create_symlink(outside / "theirs.wisdom", file);
     },
     0, 1, 1, "is a symbolic link",
     [](auto &, auto &file, auto &outside) {
         EXPECT_TRUE(link_at(file));
         EXPECT_EQ(zorvel_test::read_file(outside / "theirs.wisdom"), kNotWisdom);
     }},
    {"lock_linked_outside", false,
     [](auto &, auto &file, auto &outside) { fs::create_symlink(outside / "nologin", file.string() + ".lock"); },
     1, 0, 1, "is a symbolic link",
     [](auto &, auto &file, auto &outside) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "nologin")));
         EXPECT_TRUE(link_at(file.string() + ".lock"));
         EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
     }},
    {"lock_a_fifo", false,
     [](auto &, auto &file, auto &) { ASSERT_EQ(mkfifo((file.string() + ".lock").c_str(), 0600), 0); },
     1, 0, 1, "is not a regular file",
     [](auto &, auto &file, auto &) {
         EXPECT_TRUE(fifo_at(file.string() + ".lock"));
         EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
     }},
    {"group_writable_directory", false,
     [](auto &cache, auto &file, auto &) {
         write_text(file, kNotWisdom, kPrivate);
         fs::permissions(cache, fs::perms::owner_all | fs::perms::group_all);
     },
     1, 0, 0, "is writable by group or others",
     [](auto &, auto &file, auto &) { EXPECT_EQ(zorvel_test::read_file(file), kNotWisdom); }},
    {"world_writable_sticky_directory", false,
     [](auto &cache, auto &file, auto &) {
         write_text(file, kNotWisdom, kPrivate);
         fs::permissions(cache, fs::perms::all | fs::perms::sticky_bit);
     },
     1, 0, 0, "is writable by group or others",
     [](auto &, auto &file, auto &) { EXPECT_EQ(zorvel_test::read_file(file), kNotWisdom); }},
    {"group_writable_file", false,
     [](auto &, auto &file, auto &) { write_text(file, kNotWisdom, kPrivate | fs::perms::group_write); },
     1, 0, 0, "is writable by group or others",
     [](auto &, auto &file, auto &) { EXPECT_EQ(zorvel_test::read_file(file), kNotWisdom); }},
    {"another_users_directory", true,
     [](auto &cache, auto &file, auto &) {
         write_text(file, kNotWisdom, kPrivate);
         ASSERT_EQ(chown(cache.c_str(), kNobody, kNobody), 0);
     },
     1, 0, 0, "belongs to another user",
     [](auto &, auto &file, auto &) { EXPECT_EQ(zorvel_test::read_file(file), kNotWisdom); }},
    {"another_users_file", true,
     [](auto &, auto &file, auto &) {
         write_text(file, kNotWisdom, kPrivate);
         ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
     },
     1, 0, 0, "belongs to another user",
     [](auto &, auto &file, auto &) { EXPECT_EQ(zorvel_test::read_file(file), kNotWisdom); }},
    {"another_users_lock", true,
     [](auto &, auto &file, auto &) {
         write_text(file.string() + ".lock", "", kPrivate);
         ASSERT_EQ(chown((file.string() + ".lock").c_str(), kNobody, kNobody), 0);
     },
     1, 0, 1, "belongs to another user",
     [](auto &, auto &file, auto &) { EXPECT_FALSE(fs::exists(fs::symlink_status(file))); }},
};

class PlantedInTheCache : public ::testing::TestWithParam<Planted> {
  protected:
    void SetUp() override {
        if (!zorvel::fftw_built_in()) GTEST_SKIP() << "built without FFTW";
        if (GetParam().needs_root && geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    }
};

TEST_P(PlantedInTheCache, NeitherHangsNorIsTrustedAndIsReportedWithItsReason) {
    const Planted &p = GetParam();
    const fs::path dir = scratch(p.name), cache = dir / "cache", outside = dir / "outside";
    const fs::path file = cache / "mine.wisdom";
    fs::create_directory(cache);
    fs::create_directory(outside);
    fs::permissions(cache, fs::perms::owner_all);
    p.plant(cache, file, outside);
    setenv("ZORVEL_WISDOM", file.c_str(), 1);
    const ChildField child = measured_in_child(dir);
    unsetenv("ZORVEL_WISDOM");
    ASSERT_EQ(child.run.exit_status, 0) << "the child hung or died";
    EXPECT_EQ(child.run.out + child.run.err, "");
    EXPECT_FALSE(child.values.empty());
    EXPECT_EQ(child.wisdom.read, 0);
    EXPECT_EQ(child.wisdom.saved, 0);
    EXPECT_EQ(child.wisdom.refused, p.refused);
    EXPECT_EQ(child.wisdom.ignored, p.ignored);
    EXPECT_EQ(child.wisdom.failed, p.failed);
    EXPECT_NE(child.reason.find(p.reason), std::string::npos) << child.reason;
    EXPECT_NE(child.reason.find(dir.string()), std::string::npos) << child.reason;
    p.left_alone(cache, file, outside);
    // No temporary file is left behind.
    for (const auto &entry : fs::directory_iterator(cache))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    fs::permissions(cache, fs::perms::owner_all);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Entries, PlantedInTheCache, ::testing::ValuesIn(kPlanted),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
