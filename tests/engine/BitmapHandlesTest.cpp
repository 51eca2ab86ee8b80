// The engine's bitmap handles: storage in GlobalAlloc blocks and __gc.
#include <gtest/gtest.h>

#include "EngineBitmaps.h"
#include "EngineTesting.h"
#include "LBitmap.h"

namespace {

TEST(BitmapHandles, CollectingAHandleReleasesItsBitmapAndStorage)
{
    lua_State* L = luaL_newstate();
    RegisterBitmapType(L);
    const long live = EngineTesting::LiveGlobalBlocks();

    LBitmap* block = NewBitmapHandle(L);
    EXPECT_EQ(block->bitmap, nullptr);
    EXPECT_EQ(block->self, block);
    block->bitmap = CreateEngineBitmap(4, 4, 4, IF_GRAY8, 0);
    ASSERT_NE(block->bitmap, nullptr);
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live + 1);
    lua_pop(L, 1);
    // A handle with a null bitmap is collected without harm too.
    NewBitmapHandle(L);
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
    lua_close(L);
}

TEST(BitmapHandles, CreateFailsCleanlyWhenStorageOrPixelsAreMissing)
{
    const long live = EngineTesting::LiveGlobalBlocks();
    EngineTesting::FailGlobalAllocAt(1);
    EXPECT_EQ(CreateEngineBitmap(4, 4, 4, IF_GRAY8, 0), nullptr);
    EXPECT_EQ(CreateEngineBitmap(4, 4, 2, IF_GRAY8, 0), nullptr);  // stride too small
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
}

}  // namespace
