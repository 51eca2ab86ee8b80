// Wrapping a bitmap in a new handle.
#include <cstdint>
#include <new>
#include <sstream>

#include <gtest/gtest.h>

#include "BitmapStorage.h"
#include "EngineBitmaps.h"
#include "EngineTesting.h"
#include "LBitmap.h"
#include "LogCapture.h"

namespace {

// A bitmap made as a plug-in makes its result bitmaps.
BitmapBuffer* ModuleStyleBitmap(unsigned width, unsigned height)
{
    // GPTR memory is fixed and zeroed, so the returned value is usable as a pointer at once.
    // Placement new builds the object inside that block, which ties its release to the global
    // heap: a plain delete would hand the block to the wrong allocator.
    void* storage = GlobalAlloc(GPTR, kBitmapBufferStorageSize);
    return new (storage) BitmapBuffer(width, height, width, IF_GRAY8, 0, 0, nullptr, false);
}

// Each test gets its own Lua state. The registration is repeated per state because metatables live
// in a state's registry.
class PushBitmap : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        RegisterBitmapType(L);
    }
    // Closing the state also finalizes handles a test left on the stack.
    void TearDown() override { lua_close(L); }
    lua_State* L = nullptr;
};

TEST_F(PushBitmap, NullBitmapPushesNothing)
{
    LogCapture capture(log4cplus::DEBUG_LOG_LEVEL);
    // The integer is a marker: a top of 1 afterwards shows that not even a nil was pushed for the
    // null bitmap.
    lua_pushinteger(L, 1);
    EXPECT_EQ(pushBitmap(nullptr, L), nullptr);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(capture.Records().empty());
}

TEST_F(PushBitmap, WritesThreeDebugRecordsInOrder)
{
    LogCapture capture(log4cplus::DEBUG_LOG_LEVEL);
    BitmapBuffer* bitmap = ModuleStyleBitmap(7, 3);
    LBitmap* block = pushBitmap(bitmap, L);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->self, block);
    EXPECT_EQ(block->bitmap, bitmap);
    EXPECT_EQ(lua_touserdata(L, -1), block);

    // Pointer text differs between standard libraries, so the expected address is printed through
    // a stream here too. The handle's own address is logged as a decimal integer instead.
    std::ostringstream address;
    address << static_cast<const void*>(bitmap);
    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "pushBitmap : " + std::to_string(reinterpret_cast<std::intptr_t>(block)));
    EXPECT_EQ(records[1].message, "pushBitmap image : " + address.str());
    EXPECT_EQ(records[2].message, "pushBitmap image w,h: 7 3");
    for (const LogRecord& record : records) {
        EXPECT_EQ(record.level, 10000);
        EXPECT_NE(record.file.find("LBitmap.h"), std::string::npos);
    }
    // Rising line numbers tie the three records to separate statements in source order.
    EXPECT_LT(records[0].line, records[1].line);
    EXPECT_LT(records[1].line, records[2].line);
}

TEST_F(PushBitmap, NoRecordsWithoutDebugAndTheHandleOwnsTheBitmap)
{
    LogCapture capture(log4cplus::ERROR_LOG_LEVEL);
    // Counted before the bitmap exists, so equality at the end requires the bitmap's block to be
    // gone as well.
    const long live = EngineTesting::LiveGlobalBlocks();
    pushBitmap(ModuleStyleBitmap(2, 2), L);
    EXPECT_TRUE(capture.Records().empty());
    ASSERT_NE(luaL_testudata(L, -1, LBITMAP_METATABLE), nullptr);
    lua_pop(L, 1);
    // The pop dropped the last reference; a full collection runs the finalizer at once, so the
    // count below does not depend on the collector's timing.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
}

}  // namespace
