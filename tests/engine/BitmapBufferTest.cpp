// BitmapBuffer: geometry, storage, the lock journal and the lock discipline.
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "BitmapBuffer.h"
#include "EngineTesting.h"

namespace {

using EngineTesting::LockForm;

// A row of 5 RGB pixels takes 15 bytes, so a stride of 20 leaves 5 bytes of padding. Callers must
// step by the stride and not by the pixel width.
TEST(BitmapBuffer, KeepsItsGeometryAndRowsLieStrideBytesApart)
{
    BitmapBuffer bitmap(5, 4, 20, IF_RGB24, -7, 0, nullptr, false);
    EXPECT_EQ(bitmap.GetWidth(), 5u);
    EXPECT_EQ(bitmap.GetHeight(), 4u);
    EXPECT_EQ(bitmap.GetStride(), 20u);
    EXPECT_EQ(bitmap.GetFormat(), IF_RGB24);
    EXPECT_EQ(bitmap.GetTag(), -7);

    // Locking all 4 rows gives one contiguous block of 4 * 20 = 80 bytes, padding included.
    unsigned char* all = bitmap.Lock(0, 4);
    for (int i = 0; i < 80; ++i) {
        ASSERT_EQ(all[i], 0) << "new bitmaps are zero-filled";
    }
    all[2 * 20] = 42;
    bitmap.Unlock(all);
    // The const reference selects the read form of Lock. Row 2 starts at byte 40, where the write
    // lock has just stored 42.
    const BitmapBuffer& reader = bitmap;
    const unsigned char* row2 = reader.Lock(2, 1);
    EXPECT_EQ(row2[0], 42);
    reader.Unlock(row2);
}

TEST(BitmapBuffer, RefusesAStrideShorterThanARowAndUnknownFormats)
{
    // Five RGB pixels need 15 bytes, so 14 is one too few.
    EXPECT_THROW(BitmapBuffer(5, 1, 14, IF_RGB24, 0, 0, nullptr, false), std::invalid_argument);
    // A stride of 40 is ample for 5 pixels, which leaves the format as the reason for the refusal.
    EXPECT_THROW(BitmapBuffer(5, 1, 40, static_cast<ImageFormat>(6), 0, 0, nullptr, false), std::invalid_argument);
    // Stride equals width here, so the row check passes for gray pixels. The product is close to
    // 2^64 bytes and has to end in bad_alloc, not wrap to a small block.
    EXPECT_THROW(BitmapBuffer(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, IF_GRAY8, 0, 0, nullptr, false), std::bad_alloc);
}

// A read lock on rows 2 to 6 and a write lock on rows 7 to 9 are held together. They are released
// in the order they were taken, so the journal must tell the two forms apart by the call and not
// by nesting.
TEST(BitmapBuffer, JournalRecordsEveryLockAndUnlock)
{
    BitmapBuffer bitmap(3, 10, 3, IF_GRAY8, 0, 0, nullptr, false);
    const BitmapBuffer& reader = bitmap;
    EngineTesting::StartLockJournal();
    const unsigned char* in = reader.Lock(2, 5);
    unsigned char* out = bitmap.Lock(7, 3);
    reader.Unlock(in);
    bitmap.Unlock(out);
    const auto records = EngineTesting::StopLockJournal();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].form, LockForm::Read);
    EXPECT_FALSE(records[0].unlock);
    EXPECT_EQ(records[0].firstRow, 2u);
    EXPECT_EQ(records[0].rows, 5u);
    EXPECT_EQ(records[1].form, LockForm::Write);
    EXPECT_EQ(records[1].firstRow, 7u);
    EXPECT_TRUE(records[2].unlock);
    EXPECT_EQ(records[2].form, LockForm::Read);
    EXPECT_TRUE(records[3].unlock);
    EXPECT_EQ(records[3].form, LockForm::Write);
    EXPECT_EQ(records[3].bitmap, &bitmap);
}

using BitmapBufferDeathTest = ::testing::Test;

// Each statement runs in a child process, so the abort does not end the test run. The threadsafe
// style starts that child by running the test program afresh, which avoids forking while other
// threads may hold locks.
TEST_F(BitmapBufferDeathTest, MisuseOfTheLocksAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The two rows do not overlap, yet the second lock aborts: a bitmap has at most one read lock
    // at a time.
    EXPECT_DEATH(
        {
            BitmapBuffer bitmap(2, 2, 2, IF_GRAY8, 0, 0, nullptr, false);
            const BitmapBuffer& reader = bitmap;
            reader.Lock(0, 1);
            reader.Lock(1, 1);
        },
        "second read Lock");
    // The pointer passed is the start of row 1, inside the locked area. Unlock accepts only the
    // exact pointer that Lock returned.
    EXPECT_DEATH(
        {
            BitmapBuffer bitmap(2, 2, 2, IF_GRAY8, 0, 0, nullptr, false);
            unsigned char* rows = bitmap.Lock(0, 2);
            bitmap.Unlock(rows + 2);
        },
        "write Unlock without the pointer");
    // Row 1 exists, but two rows from there would reach row 2 of a bitmap whose last row is 1.
    EXPECT_DEATH(
        {
            BitmapBuffer bitmap(2, 2, 2, IF_GRAY8, 0, 0, nullptr, false);
            bitmap.Lock(1, 2);
        },
        "outside the image");
    // No read lock is held, and a null pointer must not pass as a match for that state.
    EXPECT_DEATH(
        {
            BitmapBuffer bitmap(2, 2, 2, IF_GRAY8, 0, 0, nullptr, false);
            const BitmapBuffer& reader = bitmap;
            reader.Unlock(static_cast<const unsigned char*>(nullptr));
        },
        "read Unlock");
}

}  // namespace
