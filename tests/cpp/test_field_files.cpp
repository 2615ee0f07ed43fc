// ASCII and binary field files, the console dump and the open check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "toolsIO.h"

using zorvel_test::read_file;
using zorvel_test::run_in_child;
using zorvel_test::TempWorkDir;

namespace {

// A realization viewing `values` (not owned).
realization_mod view(std::vector<double> &values) {
    // The record points into the vector's own storage, so the vector must outlive it and must not
    // be resized while it is in use.
    return {static_cast<int>(values.size()), 1, values.data()};
}

// Returns a temporary string whose data() is the writable char pointer the file functions take.
// The temporary lives until the end of the full expression, so it covers the call it is passed to
// and nothing after it.
std::string name(const char *text) { return text; }

// Taking the values by copy gives view() a modifiable vector even when the caller passes a braced
// list.
void write_ascii(const char *file, std::vector<double> values) {
    realization_mod rec = view(values);
    writefile(name(file).data(), &rec);
}

void write_binary(const char *file, std::vector<double> values) {
    realization_mod rec = view(values);
    writefile_bin(name(file).data(), &rec);
}

// Builds the string from a range, because a plain C string would end at the first zero byte.
std::string bytes_of(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(FieldFiles, AsciiLinesAreFifteenWideWithTenDecimals) {
    TempWorkDir dir;
    write_ascii("k.txt", {1.5, -0.9833774630937748, 12345.678});
    // Fifteen is a minimum width: 1.5 takes 12 characters and gets three spaces, while 12345.678
    // takes 16 and is written whole.
    EXPECT_EQ(read_file("k.txt"), "   1.5000000000\n  -0.9833774631\n12345.6780000000\n");
}

TEST(FieldFiles, BinaryFileHoldsLittleEndianDoublesOnly) {
    TempWorkDir dir;
    write_binary("k.bin", {1.0, -2.5, 0.0});
    // The lowest byte comes first: 1.0 is 0x3FF0000000000000 and -2.5 is 0xC004000000000000, so
    // the significant bytes end each group of eight.
    const std::string expected = bytes_of({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}) +
                                 bytes_of({0, 0, 0, 0, 0, 0, 0x04, 0xC0}) + std::string(8, '\0');
    EXPECT_EQ(read_file("k.bin"), expected);
}

TEST(FieldFiles, EmptyFieldsGiveEmptyFilesAndRewritingReplacesContents) {
    TempWorkDir dir;
    write_ascii("k.txt", {1, 2, 3});
    write_binary("k.bin", {1, 2, 3});
    realization_mod empty{0, 0, nullptr};
    writefile(name("k.txt").data(), &empty);
    writefile_bin(name("k.bin").data(), &empty);
    // Existence is checked apart from the contents, so that empty text stands for a file that was
    // really created.
    EXPECT_TRUE(std::filesystem::exists("k.txt"));
    EXPECT_EQ(read_file("k.txt"), "");
    EXPECT_EQ(read_file("k.bin"), "");

    write_ascii("k.txt", {4});
    EXPECT_EQ(read_file("k.txt"), "   4.0000000000\n");
}

TEST(FieldFiles, DumpPrintsProutAndTheAsciiLineOfEachValue) {
    TempWorkDir dir;
    // Beside ordinary values these cover a negative that rounds to zero, a number wider than the
    // column and a negative zero.
    std::vector<double> values = {1.5, -0.9833774630937748, 12345.678, -1e-12, 3e8, -0.0};
    write_ascii("k.txt", values);
    write_binary("k.bin", values);
    realization_mod rec = view(values);
    const auto child = run_in_child([&] { readfile_bin(name("k.bin").data(), &rec); });
    std::string expected;
    const std::string ascii = read_file("k.txt");
    // Cuts the text file into lines, newline included, and puts the prefix before each. It relies
    // on the last line ending in a newline too, since the search result plus one is the next
    // start.
    for (size_t start = 0; start < ascii.size();) {
        const size_t end = ascii.find('\n', start) + 1;
        expected += "Prout: " + ascii.substr(start, end - start);
        start = end;
    }
    EXPECT_EQ(child.out, expected);
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(values[0], 1.5);  // the record serves only for its count
}

TEST(FieldFiles, DumpStopsAtTheEndOfAShortFile) {
    TempWorkDir dir;
    write_binary("k.bin", {1, 2});
    // The record asks for three values while the file holds two.
    std::vector<double> three = {0, 0, 0};
    realization_mod rec = view(three);
    const auto child = run_in_child([&] { readfile_bin(name("k.bin").data(), &rec); });
    EXPECT_EQ(child.out, "Prout:    1.0000000000\nProut:    2.0000000000\n");
    EXPECT_NE(child.err.find("k.bin"), std::string::npos) << child.err;
    // Reaching the end early is reported on stderr, but the process still ends normally.
    EXPECT_EQ(child.exit_status, 0);
}

TEST(FieldFiles, UnopenableFilesAreNamedOnStderrAndNothingIsTouched) {
    TempWorkDir dir;
    std::filesystem::create_directory("a_directory");
    std::vector<double> values = {1, 2};
    realization_mod rec = view(values);
    const std::vector<std::function<void()>> attempts = {
        [&] { writefile(name("missing/k.txt").data(), &rec); },
        [&] { writefile_bin(name("missing/k.bin").data(), &rec); },
        [&] { writefile(name("a_directory").data(), &rec); },
        [&] { readfile_bin(name("absent.bin").data(), &rec); },
    };
    // Same order as the attempts above, since both are indexed by i.
    const char *named[] = {"missing/k.txt", "missing/k.bin", "a_directory", "absent.bin"};
    for (size_t i = 0; i < attempts.size(); ++i) {
        const auto child = run_in_child(attempts[i]);
        EXPECT_EQ(child.exit_status, 0);
        EXPECT_EQ(child.out, "");
        EXPECT_NE(child.err.find(named[i]), std::string::npos) << child.err;
        // One newline means one message line per failed call.
        EXPECT_EQ(std::count(child.err.begin(), child.err.end(), '\n'), 1) << child.err;
    }
    EXPECT_FALSE(std::filesystem::exists("missing"));
    EXPECT_FALSE(std::filesystem::exists("absent.bin"));
    EXPECT_TRUE(std::filesystem::is_empty("a_directory"));
}

TEST(FieldFiles, AWriteThatFailsIsReported) {
    std::vector<double> values = {1, 2};
    realization_mod rec = view(values);
    // /dev/full opens normally and refuses the data, so the failure can surface as late as the
    // flush of buffered output.
    for (auto writer : {writefile, writefile_bin}) {
        const auto child = run_in_child([&] { writer(name("/dev/full").data(), &rec); });
        EXPECT_NE(child.err.find("could not write all of /dev/full"), std::string::npos) << child.err;
    }
}

TEST(Testopenfile, ValidHandleReturnsSilentlyAndNullEndsWithStatusOne) {
    TempWorkDir dir;
    // Runs in a child because the null case ends the process. The printed word shows whether
    // control came back from testopenfile.
    const auto valid = run_in_child([] {
        FILE *file = std::fopen("present.txt", "w");
        testopenfile(file);
        std::fclose(file);
        std::printf("returned");
    });
    EXPECT_EQ(valid.out, "returned");
    EXPECT_EQ(valid.exit_status, 0);

    const auto null = run_in_child([] {
        testopenfile(nullptr);
        std::printf("returned");
    });
    EXPECT_EQ(null.out, "Erreur d'ouverture de fichier\n");
    EXPECT_EQ(null.exit_status, 1);
}
