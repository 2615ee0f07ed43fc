// Field files written complete or not at all: the documented text and binary
// bytes, full-precision text, NumPy .npy and VTK ImageData, and what a failed
// write leaves behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"
#include "toolsIO.h"
#include "zorvel/zorvel.h"

using zorvel_test::read_file;
using zorvel_test::run_in_child;
using zorvel_test::TempWorkDir;

namespace {

// Includes the smallest subnormal, the largest finite double, a negative zero and fractions
// without an exact binary form, so a lost bit, sign or exponent shows in a byte comparison.
const std::vector<double> awkward_values = {
    0.1, -0.9833774630937748, 12345.678, 1e-300, -0.0, 4.9406564584124654e-324,
    std::numeric_limits<double>::max(), 1.0 / 3.0, -27.6, 2.5e-12};

// Lists the current directory, which the tests set through TempWorkDir. Leftover temporary files
// would appear here as well. Sorting is needed because directory iteration has no specified order.
std::vector<std::string> directory_entries() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the bytes the older writers produce, as the reference for the new ones. The file
// documented.out stays in the directory and is overwritten by the next call, so a directory
// listing must count it once.
std::string documented_file(void (*writer)(string, realization_mod *), std::vector<double> values) {
    realization_mod record{static_cast<int>(values.size()), 1, values.data()};
    std::string name = "documented.out";
    writer(name.data(), &record);
    return read_file(name);
}

}  // namespace

TEST(FieldWriters, FixedTextAndBinaryHoldTheDocumentedWritersBytes) {
    TempWorkDir dir;
    // The largest magnitude is 3e5, well above the limit below which fixed text is refused.
    const std::vector<double> values = {1.5, -0.9833774630937748, 12345.678, 0.0, -3e5};
    ASSERT_EQ(zorvel_write_text("fixed.txt", values.data(), values.size(), ZORVEL_TEXT_FIXED),
              ZORVEL_OK);
    EXPECT_EQ(read_file("fixed.txt"), documented_file(writefile, values));
    ASSERT_EQ(zorvel_write_binary("raw.bin", awkward_values.data(), awkward_values.size()),
              ZORVEL_OK);
    EXPECT_EQ(read_file("raw.bin"), documented_file(writefile_bin, awkward_values));
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"documented.out", "fixed.txt", "raw.bin"}));
}

TEST(FieldWriters, FullPrecisionTextReadsBackBitForBit) {
    TempWorkDir dir;
    ASSERT_EQ(zorvel_write_text("full.txt", awkward_values.data(), awkward_values.size(),
                                ZORVEL_TEXT_FULL),
              ZORVEL_OK);
    // Reads the numbers back with the C library's own parser, so the check does not depend on any
    // reader of the project.
    std::FILE *file = std::fopen("full.txt", "r");
    ASSERT_NE(file, nullptr);
    std::vector<double> back;
    double value = 0.0;
    while (std::fscanf(file, "%lf", &value) == 1) back.push_back(value);
    std::fclose(file);
    // The count must match first, because the comparison below reads that many doubles from both
    // arrays.
    ASSERT_EQ(back.size(), awkward_values.size());
    // Bytes are compared because == would accept 0.0 in place of -0.0.
    EXPECT_EQ(std::memcmp(back.data(), awkward_values.data(), back.size() * sizeof(double)), 0);
}

// Ten decimals keep 6 significant digits from a magnitude of 1e-5 on.
TEST(FieldWriters, FixedTextIsRefusedForFieldsItWouldRoundAway) {
    // The expected status applies both to the check on its own and to the write.
    struct Case {
        std::vector<double> values;
        zorvel_status expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limit looks at the largest magnitude only: 1e-5 prints as 0.0000100000, which keeps six
    // digits, and smaller neighbours may round to zero. A NaN does not hide that the largest
    // number is too small, and an empty field has nothing to lose.
    const Case cases[] = {
        {{0.0, -0.0}, ZORVEL_OK},             // zeros are kept exactly
        {{1e-5, 3e-9}, ZORVEL_OK},            // the largest keeps 6 digits
        {{-2e-3, 1e-12}, ZORVEL_OK},          // sign does not matter
        {{9.99e-6, 1e-7}, ZORVEL_ERR_INPUT},  // 0.0000099900: 5 digits
        {{1.03e-12, nan}, ZORVEL_ERR_INPUT},  // K in m^2
        {{}, ZORVEL_OK},
    };
    TempWorkDir dir;
    for (const Case &c : cases) {
        EXPECT_EQ(zorvel_check_fixed_text(c.values.data(), c.values.size()), c.expected);
        EXPECT_EQ(zorvel_write_text("k.txt", c.values.data(), c.values.size(), ZORVEL_TEXT_FIXED),
                  c.expected);
        if (c.expected != ZORVEL_OK) {
            // The file name in the message ties it to the write, since the separate check is given
            // no name.
            EXPECT_NE(std::string(zorvel_last_error()).find("k.txt: the largest magnitude"),
                      std::string::npos)
                << zorvel_last_error();
            EXPECT_FALSE(std::filesystem::exists("k.txt"));
        }
        // Clears an accepted file so that the next refused case cannot find it. Removing a file
        // that does not exist is no error here.
        std::filesystem::remove("k.txt");
    }
}

TEST(FieldWriters, NpyHeaderDescribesFloat64InZyxShape) {
    TempWorkDir dir;
    std::vector<double> values(4 * 3 * 2);
    // Each cell gets its own value, so a reordered array would be noticed.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.5 * static_cast<double>(i);
    // Cells are given as x, y, z, but x varies fastest in memory. The header's row-major shape
    // lists the fastest axis last, hence (2, 3, 4).
    const int cells[3] = {4, 3, 2};
    ASSERT_EQ(zorvel_write_npy("k.npy", cells, values.data()), ZORVEL_OK);
    const std::string bytes = read_file("k.npy");
    ASSERT_GE(bytes.size(), 10u);
    // The explicit length 8 keeps the trailing zero of the version bytes, which a plain string
    // constructor would drop.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    // The header length is stored low byte first in two bytes. The casts keep bytes of 0x80 and
    // above from turning negative where char is signed.
    const std::size_t header_length =
        static_cast<unsigned char>(bytes[8]) + 256u * static_cast<unsigned char>(bytes[9]);
    // The 10 leading bytes count towards the alignment: a header of 118 bytes, for example, puts
    // the data at offset 128.
    EXPECT_EQ((10 + header_length) % 64, 0u);
    const std::string header = bytes.substr(10, header_length);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The padding after the dictionary is left open.
    EXPECT_EQ(header.rfind("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3, 4), }", 0), 0u)
        << header;
    EXPECT_EQ(header.back(), '\n');
    const std::string data = bytes.substr(10 + header_length);
    ASSERT_EQ(data.size(), values.size() * sizeof(double));
    EXPECT_EQ(std::memcmp(data.data(), values.data(), data.size()), 0);
}

TEST(FieldWriters, VtiPlacesTheGridAndAppendsTheRawArrays) {
    TempWorkDir dir;
    const std::vector<double> permeability = {1.0, -2.0, 3.5, 0.25, 7.0, 8.0};
    const std::vector<double> pressure = {-1.0, -2.0, -3.0, -4.0, -5.0, -6.0};
    const int cells[3] = {3, 2, 1};
    const double spacing[3] = {0.5, 2.0, 0.1};
    const double origin[3] = {-1.0, 0.0, 10.0};
    const char *const names[2] = {"permeability", "pressure"};
    const double *const arrays[2] = {permeability.data(), pressure.data()};
    ASSERT_EQ(zorvel_write_vti("k.vti", cells, spacing, origin, 2, names, arrays), ZORVEL_OK);
    const std::string text = read_file("k.vti");
    // Six doubles make 48 bytes. Each array is preceded by an 8-byte count, which puts the second
    // one at offset 56.
    const std::size_t bytes = permeability.size() * sizeof(double);
    for (const std::string expected :
         {"WholeExtent=\"0 3 0 2 0 1\"", "Origin=\"-1 0 10\"",
          "Spacing=\"0.5 2 0.10000000000000001\"", "header_type=\"UInt64\"",
          "byte_order=\"LittleEndian\"", "Name=\"permeability\" NumberOfComponents=\"1\" "
          "format=\"appended\" offset=\"0\"", "Name=\"pressure\" NumberOfComponents=\"1\" "
          "format=\"appended\" offset=\"56\""})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    const std::size_t start = text.find("<AppendedData encoding=\"raw\">\n   _");
    ASSERT_NE(start, std::string::npos);
    // Offsets in the XML are counted from the byte after the underscore, so the walk over the raw
    // blocks starts there.
    std::size_t at = text.find('_', start) + 1;
    for (const std::vector<double> *values : {&permeability, &pressure}) {
        std::uint64_t count = 0;
        // Copied rather than read through a pointer, because the count may lie at an unaligned
        // address in the text.
        std::memcpy(&count, text.data() + at, sizeof count);
        EXPECT_EQ(count, bytes);
        EXPECT_EQ(std::memcmp(text.data() + at + 8, values->data(), bytes), 0);
        at += 8 + bytes;
    }
    // Nothing but the closing tags may follow the second array.
    EXPECT_EQ(text.substr(at), "\n  </AppendedData>\n</VTKFile>\n");

    // A double quote would end the XML attribute that holds the name, so such a name is refused.
    const char *const quoted[1] = {"a\"b"};
    EXPECT_EQ(zorvel_write_vti("bad.vti", cells, spacing, origin, 1, quoted, arrays),
              ZORVEL_ERR_INPUT);
    const int empty[3] = {3, 0, 1};
    EXPECT_EQ(zorvel_write_npy("bad.npy", empty, permeability.data()), ZORVEL_ERR_INPUT);
    // Neither refused call left a file.
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"k.vti"}));
}

// Every failure names the file and the cause and leaves no file under the
// destination's name that was not completely written.
TEST(FieldWriters, FailedWritesNameTheFileAndLeaveNothingBehind) {
    TempWorkDir dir;
    std::filesystem::create_directory("sub");
    const double values[3] = {1.0, 2.0, 3.0};
    struct Case {
        const char *path;
        std::string message;
    };
    const Case cases[] = {
        {"sub", "cannot write sub: Is a directory"},
        {"absent/k.bin", "cannot write absent/k.bin: No such file or directory"},
        {"/dev/full", "cannot write /dev/full: No space left on device"},
        {"", "a file name is empty"},
    };
    for (const Case &c : cases) {
        // An empty name is refused as input, while the other paths fail in the file system.
        EXPECT_EQ(zorvel_write_binary(c.path, values, 3), c.path[0] ? ZORVEL_ERR_IO : ZORVEL_ERR_INPUT);
        EXPECT_EQ(zorvel_last_error(), c.message);
    }
    // A device that accepts the data is a valid destination.
    EXPECT_EQ(zorvel_write_text("/dev/null", values, 3, ZORVEL_TEXT_FULL), ZORVEL_OK);
    // Checks both places where a temporary file could have been left: the working directory and
    // the directory used as a target.
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"sub"}));
    EXPECT_TRUE(std::filesystem::is_empty("sub"));
}

// A file-size limit stops the write half-way: the file that was there keeps its
// contents and no temporary file is left.
TEST(FieldWriters, WriteStoppedHalfWayKeepsThePreviousFile) {
    TempWorkDir dir;
    const std::vector<double> small = {1.0, 2.0};
    ASSERT_EQ(zorvel_write_binary("k.bin", small.data(), small.size()), ZORVEL_OK);
    const std::string before = read_file("k.bin");
    const auto child = run_in_child([] {
        signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
        // The limit is 64 KiB and the array below takes 8 MiB, so the write must fail part of the
        // way. Setting it in the child leaves the test process without a limit.
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::vector<double> large(1 << 20, 0.5);
        const zorvel_status status = zorvel_write_binary("k.bin", large.data(), large.size());
        // The error text is printed here because the parent cannot see the child's memory.
        std::printf("%d %s", static_cast<int>(status), zorvel_last_error());
    });
    EXPECT_EQ(child.out, std::to_string(ZORVEL_ERR_IO) + " cannot write k.bin: File too large");
    EXPECT_EQ(read_file("k.bin"), before);
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"k.bin"}));
}

TEST(FieldWriters, ReplacedFileKeepsItsPermissionsAndALinkKeepsPointingAtIt) {
    TempWorkDir dir;
    const double values[2] = {1.0, 2.0};
    ASSERT_EQ(zorvel_write_binary("k.bin", values, 1), ZORVEL_OK);
    // An explicit mode makes the last check independent of the umask.
    std::filesystem::permissions("k.bin", std::filesystem::perms(0640));
    std::filesystem::create_symlink("k.bin", "link.bin");
    // Two values replace one, so the size shows which file was written. Replacing the link itself
    // would leave k.bin at 8 bytes and turn link.bin into a regular file.
    ASSERT_EQ(zorvel_write_binary("link.bin", values, 2), ZORVEL_OK);
    EXPECT_TRUE(std::filesystem::is_symlink("link.bin"));
    EXPECT_EQ(read_file("k.bin").size(), 2 * sizeof(double));
    EXPECT_EQ(std::filesystem::status("k.bin").permissions(), std::filesystem::perms(0640));
}
