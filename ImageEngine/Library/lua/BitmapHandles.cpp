// The engine's LBitmap metatable and bitmap allocation.
#include "BitmapMethods.h"
#include "BitmapStorage.h"
#include "EngineBitmaps.h"
#include "LBitmap.h"

BitmapBuffer* CreateEngineBitmap(unsigned width, unsigned height, unsigned stride, ImageFormat format, int tag)
{
    return NewStoredBitmap(width, height, stride, format, tag);
}

void DestroyEngineBitmap(BitmapBuffer* bitmap) { DeleteStoredBitmap(bitmap); }

namespace {

int CollectBitmap(lua_State* L)
{
    LBitmap* block = static_cast<LBitmap*>(luaL_checkudata(L, 1, LBITMAP_METATABLE));
    DestroyEngineBitmap(block->bitmap);
    // Cleared so that a later method call finds an empty handle, not a freed bitmap.
    block->bitmap = nullptr;
    return 0;
}

}  // namespace

void RegisterBitmapType(lua_State* L)
{
    // The table is pushed even when already registered, so the pop below runs either way.
    if (luaL_newmetatable(L, LBITMAP_METATABLE)) {
        lua_pushcfunction(L, CollectBitmap);
        lua_setfield(L, -2, "__gc");
        AddBitmapMethods(L);
    }
    lua_pop(L, 1);
}

// Leaves the handle on the stack, still empty; once the caller stores a bitmap, the collector
// frees it.
LBitmap* NewBitmapHandle(lua_State* L)
{
    LBitmap* block = static_cast<LBitmap*>(lua_newuserdata(L, sizeof(LBitmap)));
    // Set before the metatable makes CollectBitmap reachable.
    block->bitmap = nullptr;
    block->self = block;
    luaL_setmetatable(L, LBITMAP_METATABLE);
    return block;
}
