// Image-sized blocks: whatever pages they come in (huge, plain, kept from an
// earlier block), a block is zero-filled, writable to its last byte and
// independent of every other; and the free huge blocks are read right from
// the kernel's table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BitmapBuffer.h"
#include "ImageMemory.h"

namespace {

struct ModeGuard {
    explicit ModeGuard(ImageMemory::HugePages mode) { ImageMemory::SetHugePages(mode); }
    ~ModeGuard()
    {
        ImageMemory::SetHugePages(ImageMemory::HugePages::Auto);
        ImageMemory::DropKeptBlocks();
    }
};

bool AllZero(const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

void Fill(unsigned char* bytes, std::size_t size, unsigned seed)
{
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>((i * 2654435761u + seed) >> 13);
    }
}

class ImageMemoryModes : public ::testing::TestWithParam<ImageMemory::HugePages> {};

TEST_P(ImageMemoryModes, BlocksAreZeroFilledWritableAndApartEvenWhenReused)
{
    const ModeGuard mode(GetParam());
    const std::size_t kMiB = std::size_t(1) << 20;
    // Both sides of the mapped blocks' threshold, a size that ends inside a
    // huge page, and an empty request.
    for (const std::size_t size : {std::size_t(0), std::size_t(1), 4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1,
                                   9 * kMiB + 123}) {
        SCOPED_TRACE(size);
        const std::size_t used = size ? size : 1;
        auto* first = static_cast<unsigned char*>(ImageMemory::Allocate(size));
        auto* second = static_cast<unsigned char*>(ImageMemory::Allocate(size));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % alignof(std::max_align_t), 0u);
        EXPECT_TRUE(AllZero(first, used));
        EXPECT_TRUE(AllZero(second, used));
        Fill(first, used, 1);
        Fill(second, used, 2);
        std::vector<unsigned char> expected(used);
        Fill(expected.data(), used, 1);
        EXPECT_EQ(std::memcmp(first, expected.data(), used), 0);
        ImageMemory::Free(first);
        ImageMemory::Free(second);
        // A kept block comes back cleared, for a request of its size or a
        // little smaller.
        for (const std::size_t again : {used, used - used / 3}) {
            auto* reused = static_cast<unsigned char*>(ImageMemory::Allocate(again));
            ASSERT_NE(reused, nullptr);
            EXPECT_TRUE(AllZero(reused, again));
            Fill(reused, again, 3);
            ImageMemory::Free(reused);
        }
    }
    ImageMemory::Free(nullptr);
}

TEST_P(ImageMemoryModes, BitmapPixelsStartAtZero)
{
    const ModeGuard mode(GetParam());
    for (int round = 0; round < 2; ++round) {
        BitmapBuffer bitmap(2000, 1500, 6000, IF_RGB24, 0, 0, nullptr, false);
        unsigned char* rows = bitmap.Lock(0, 1500);
        EXPECT_TRUE(AllZero(rows, std::size_t(6000) * 1500));
        Fill(rows, std::size_t(6000) * 1500, 7);
        bitmap.Unlock(rows);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPageKind, ImageMemoryModes,
                         ::testing::Values(ImageMemory::HugePages::Never, ImageMemory::HugePages::Always,
                                           ImageMemory::HugePages::Auto));

TEST(ImageMemory, FreeHugeBlocksAreTheOrdersFromTheHugePageUp)
{
    const char* buddyinfo =
        "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
        "Node 0, zone    DMA32      5      6      6      4      1      3      0      4      2      3    751 \n"
        "Node 0, zone   Normal      3   2505   5818   5105   4078   3692   2406   1000    303     81     13 \n";
    const std::size_t page = 4096;
    const std::size_t huge = std::size_t(2) << 20;
    // Order 9 is one 2 MB block, order 10 two.
    const std::size_t expected = (1 + 3 + 81) * huge + (3 + 751 + 13) * 2 * huge;
    EXPECT_EQ(ImageMemory::FreeHugeBlockBytes(buddyinfo, page, huge), expected);
    // A larger huge page counts only the orders that hold one.
    EXPECT_EQ(ImageMemory::FreeHugeBlockBytes(buddyinfo, page, 2 * huge), (3 + 751 + 13) * 2 * huge);
    EXPECT_EQ(ImageMemory::FreeHugeBlockBytes("", page, huge), 0u);
    EXPECT_EQ(ImageMemory::FreeHugeBlockBytes("garbage\nzone\n", page, huge), 0u);
}

}  // namespace
