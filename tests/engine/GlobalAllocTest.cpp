// GlobalAlloc: zeroed fixed blocks and the fault-injection countdown.
#include <gtest/gtest.h>

#include "EngineTesting.h"
#include "Win32Platform.h"

namespace {

TEST(GlobalAlloc, GptrBlocksAreZeroed)
{
    const long live = EngineTesting::LiveGlobalBlocks();
    auto* block = static_cast<unsigned char*>(GlobalAlloc(GPTR, 1004));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 1004; ++i) {
        ASSERT_EQ(block[i], 0) << i;
    }
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live + 1);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalAlloc, TheNthCallFailsOnceThenAllocationWorksAgain)
{
    EngineTesting::FailGlobalAllocAt(3);
    void* first = GlobalAlloc(GPTR, 16);
    void* second = GlobalAlloc(GPTR, 16);
    void* third = GlobalAlloc(GPTR, 16);
    void* fourth = GlobalAlloc(GPTR, 16);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    GlobalFree(first);
    GlobalFree(second);
    GlobalFree(fourth);
}

}  // namespace
