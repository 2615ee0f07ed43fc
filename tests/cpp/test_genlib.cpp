// Fatal errors, the allocator and the allocation check.
#include <gtest/gtest.h>

#include <cstring>

#include "genlib.h"
#include "test_support.h"
#include "toolsIO.h"

using zorvel_test::run_in_child;

TEST(Error, WritesPrefixMessageAndLineEndOnStderrAndExitsWithOne) {
    const auto plain = run_in_child([] { Error("Type not defined in addstat"); });
    EXPECT_EQ(plain.exit_status, 1);
    EXPECT_EQ(plain.err, "Error: Type not defined in addstat\n");
    EXPECT_EQ(plain.out, "");

    const auto formatted = run_in_child([] { Error("StringToReal called on illegal number %s", "12a"); });
    EXPECT_EQ(formatted.exit_status, 1);
    EXPECT_EQ(formatted.err, "Error: StringToReal called on illegal number 12a\n");
}

TEST(GetBlock, GivesUsableBlocksAndFreeBlockAcceptsNull) {
    char *block = static_cast<char *>(GetBlock(16));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'x', 16);
    FreeBlock(block);
    FreeBlock(nullptr);
    EXPECT_STREQ(undefined_object, "UNDEFINED");
}

TEST(GetBlock, ExhaustedMemoryEndsThroughError) {
    const auto child = run_in_child([] { (void)GetBlock(static_cast<size_t>(-1) / 2); });
    EXPECT_EQ(child.exit_status, 1);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer first warns about the refused size on a line of its own.
    EXPECT_TRUE(child.err.ends_with("\nError: No memory available\n")) << child.err;
#else
    EXPECT_EQ(child.err, "Error: No memory available\n");
#endif
}

TEST(Testmemory, SilentForAValidPointerAndReportsANullOne) {
    double value = 0;
    const auto valid = run_in_child([&] { testmemory(&value); });
    EXPECT_EQ(valid.out, "");
    const auto null = run_in_child([] { testmemory(nullptr); });
    EXPECT_EQ(null.out, "Testmemory:  No memory available \n");
    EXPECT_EQ(null.exit_status, 0);
}
