// String operations and uniform random numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "random.h"
#include "strlib.h"
#include "test_support.h"

using zorvel_test::run_in_child;

namespace {

// Takes a fresh string result, checks it is not one of the arguments, frees it.
std::string owned(string result, std::initializer_list<const char *> arguments = {}) {
    for (const char *argument : arguments) EXPECT_NE(result, argument);
    std::string text(result);
    FreeBlock(result);
    return text;
}

char hello[] = "hello";
char empty[] = "";

}  // namespace

TEST(Strings, BuildFreshStrings) {
    char world[] = " world";
    EXPECT_EQ(owned(Concat(hello, world), {hello, world}), "hello world");
    EXPECT_EQ(owned(Concat(empty, empty)), "");
    EXPECT_EQ(owned(CopyString(hello), {hello}), "hello");
    EXPECT_EQ(owned(CharToString('q')), "q");
    EXPECT_EQ(owned(IntegerToString(-42)), "-42");
    EXPECT_EQ(owned(IntegerToString(INT_MIN)), "-2147483648");
    EXPECT_EQ(owned(RealToString(0.5)), "0.5");
    EXPECT_EQ(owned(RealToString(123456789.0)), "1.23457E+08");
    EXPECT_EQ(owned(RealToString(-1e-20)), "-1E-20");
    char mixed[] = "MiXed 12_z\xe9";
    EXPECT_EQ(owned(ConvertToLowerCase(mixed), {mixed}), "mixed 12_z\xe9");
    EXPECT_EQ(owned(ConvertToUpperCase(mixed), {mixed}), "MIXED 12_Z\xe9");
    EXPECT_EQ(std::string(mixed), "MiXed 12_z\xe9");
}

TEST(Strings, SubStringClampsItsBounds) {
    struct Case { int p1, p2; const char *expected; };
    const Case cases[] = {{1, 3, "ell"}, {1, 99, "ello"}, {-5, 1, "he"}, {3, 1, ""},
                          {0, 4, "hello"}, {5, 9, ""}, {2, 2, "l"}};
    for (const Case &c : cases) {
        EXPECT_EQ(owned(SubString(hello, c.p1, c.p2)), c.expected) << c.p1 << ".." << c.p2;
    }
}

TEST(Strings, LengthCharactersAndComparisons) {
    EXPECT_EQ(StringLength(hello), 5);
    EXPECT_EQ(StringLength(empty), 0);
    EXPECT_EQ(IthChar(hello, 0), 'h');
    EXPECT_EQ(IthChar(hello, 5), '\0');
    char other[] = "hello";
    char help[] = "help";
    char high[] = "\xe9";
    EXPECT_TRUE(StringEqual(hello, other));
    EXPECT_FALSE(StringEqual(hello, help));
    EXPECT_EQ(StringCompare(hello, other), 0);
    EXPECT_LT(StringCompare(hello, help), 0);
    EXPECT_GT(StringCompare(help, hello), 0);
    EXPECT_GT(StringCompare(high, hello), 0);  // bytes compare as unsigned
}

TEST(Strings, FindCharAndFindStringFromAStart) {
    char text[] = "abcabc";
    char bc[] = "bc";
    char cab[] = "cab";
    char none[] = "x";
    struct Case { int start; int character_b; int string_bc; };
    const Case cases[] = {{-3, 1, 1}, {0, 1, 1}, {1, 1, 1}, {2, 4, 4}, {5, -1, -1},
                          {6, -1, -1}, {7, -1, -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(FindChar('b', text, c.start), c.character_b) << c.start;
        EXPECT_EQ(FindString(bc, text, c.start), c.string_bc) << c.start;
    }
    EXPECT_EQ(FindString(cab, text, 0), 2);
    EXPECT_EQ(FindString(none, text, 0), -1);
    EXPECT_EQ(FindChar('z', text, 0), -1);
}

TEST(Strings, ConvertNumbersThatStandAlone) {
    char spaced[] = "  42 ";
    char negative[] = "-17";
    char real[] = " 1e-3\t";
    char point[] = "-.5";
    EXPECT_EQ(StringToInteger(spaced), 42);
    EXPECT_EQ(StringToInteger(negative), -17);
    EXPECT_EQ(StringToReal(real), 0.001);
    EXPECT_EQ(StringToReal(point), -0.5);
    EXPECT_EQ(StringToReal(negative), -17.0);
}

TEST(Strings, MisuseEndsThroughErrorWithItsMessage) {
    struct Case { std::function<void()> call; const char *message; };
    char twelve_a[] = "12a";
    char two_numbers[] = "1.5 2";
    char blank[] = "  ";
    const Case cases[] = {
        {[] { Concat(nullptr, hello); }, "NULL string passed to Concat"},
        {[] { Concat(hello, nullptr); }, "NULL string passed to Concat"},
        {[] { IthChar(nullptr, 0); }, "NULL string passed to IthChar"},
        {[] { IthChar(hello, 6); }, "Index outside of string range in IthChar"},
        {[] { IthChar(hello, -1); }, "Index outside of string range in IthChar"},
        {[] { SubString(nullptr, 0, 1); }, "NULL string passed to SubString"},
        {[] { StringLength(nullptr); }, "NULL string passed to StringLength"},
        {[] { CopyString(nullptr); }, "NULL string passed to CopyString"},
        {[] { StringEqual(hello, nullptr); }, "NULL string passed to StringEqual"},
        {[] { StringCompare(nullptr, hello); }, "NULL string passed to StringCompare"},
        {[] { FindChar('a', nullptr, 0); }, "NULL string passed to FindChar"},
        {[] { FindString(nullptr, hello, 0); }, "NULL pattern string in FindString"},
        {[] { FindString(hello, nullptr, 0); }, "NULL text string in FindString"},
        {[] { ConvertToLowerCase(nullptr); }, "NULL string passed to ConvertToLowerCase"},
        {[] { ConvertToUpperCase(nullptr); }, "NULL string passed to ConvertToUpperCase"},
        {[] { StringToInteger(nullptr); }, "NULL string passed to StringToInteger"},
        {[&] { StringToInteger(twelve_a); }, "StringToInteger called on illegal number 12a"},
        {[&] { StringToInteger(blank); }, "StringToInteger called on illegal number   "},
        {[] { StringToReal(nullptr); }, "NULL string passed to StringToReal"},
        {[&] { StringToReal(two_numbers); }, "StringToReal called on illegal number 1.5 2"},
    };
    for (const Case &c : cases) {
        const auto child = run_in_child(c.call);
        EXPECT_EQ(child.exit_status, 1) << c.message;
        EXPECT_EQ(child.err, std::string("Error: ") + c.message + "\n");
    }
}

TEST(Random, FollowsTheStandardGeneratorScaledByTwoToThe31) {
    std::srand(2024);
    const int first = std::rand();
    const int second = std::rand();
    std::srand(2024);
    EXPECT_EQ(RandomReal(-1.0, 3.0), -1.0 + first / 2147483648.0 * 4.0);
    EXPECT_EQ(RandomInteger(10, 19), 10 + static_cast<int>(second / 2147483648.0 * 10));
}

TEST(Random, StaysWithinItsBoundsAndReachesBothEnds) {
    std::srand(7);
    bool saw_low = false, saw_high = false, saw_negative = false, saw_positive = false;
    for (int i = 0; i < 2000; ++i) {
        const int die = RandomInteger(1, 6);
        ASSERT_GE(die, 1);
        ASSERT_LE(die, 6);
        saw_low |= die == 1;
        saw_high |= die == 6;
        const double x = RandomReal(2.0, 2.5);
        ASSERT_GE(x, 2.0);
        ASSERT_LT(x, 2.5);
        const int wide = RandomInteger(INT_MIN, INT_MAX);
        saw_negative |= wide < 0;
        saw_positive |= wide > 0;
        EXPECT_EQ(RandomInteger(5, 5), 5);
        EXPECT_FALSE(RandomChance(0.0));
        EXPECT_TRUE(RandomChance(1.0));
    }
    EXPECT_TRUE(saw_low && saw_high);
    EXPECT_TRUE(saw_negative && saw_positive);
}
