// GlobalAlloc: zeroed fixed blocks and the fault-injection countdown.
#include <gtest/gtest.h>

#include <cstring>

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

// A freed block may come back for a later request of a similar size; it
// must then hold the requested bytes and, for GPTR, be zeroed again.
TEST(GlobalAlloc, ReusedBlocksAreUsableAndZeroedForGptr)
{
    const long live = EngineTesting::LiveGlobalBlocks();
    for (int round = 0; round < 4; ++round) {
        const SIZE_T bytes = 300000 + round * 1000;
        auto* plain = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, bytes));
        ASSERT_NE(plain, nullptr);
        std::memset(plain, 0xA5, bytes);
        GlobalFree(plain);
        auto* zeroed = static_cast<unsigned char*>(GlobalAlloc(GPTR, bytes - 5000));
        ASSERT_NE(zeroed, nullptr);
        for (SIZE_T i = 0; i < bytes - 5000; ++i) {
            ASSERT_EQ(zeroed[i], 0) << i;
        }
        auto* larger = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, 4 * bytes));
        ASSERT_NE(larger, nullptr);
        std::memset(larger, 0x5A, 4 * bytes);  // a kept block too small would be overrun here
        GlobalFree(larger);
        GlobalFree(zeroed);
    }
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
}

}  // namespace
