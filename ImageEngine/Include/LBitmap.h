// The engine's bitmap handle: a Lua full userdata whose metatable is the one
// the engine keeps in the registry under "LBitmap".
#pragma once

#include <cstdint>

#include <lua.hpp>

#include "BitmapBuffer.h"
#include "EngineLog.h"

// The handle block. The engine's metatable owns the bitmap once it is wrapped.
struct LBitmap {
    BitmapBuffer* bitmap;  // may be null in a handle that the engine made
    void* self;            // the block's own address
};

// Name of the handles' metatable in the registry, and their type name.
#define LBITMAP_METATABLE "LBitmap"

// Wraps `bitmap` in a new handle and leaves it on top of the stack; from then
// on the handle owns the bitmap. Null bitmap: nothing is pushed, null returned.
inline LBitmap* pushBitmap(BitmapBuffer* bitmap, lua_State* L)
{
    if (!bitmap) {
        return nullptr;
    }
    LBitmap* block = static_cast<LBitmap*>(lua_newuserdata(L, sizeof(LBitmap)));
    block->bitmap = bitmap;
    block->self = block;
    OUTPUTSTUFF_LOG(log4cplus::DEBUG_LOG_LEVEL, "pushBitmap : " << reinterpret_cast<std::intptr_t>(block->self));
    OUTPUTSTUFF_LOG(log4cplus::DEBUG_LOG_LEVEL, "pushBitmap image : " << static_cast<const void*>(bitmap));
    OUTPUTSTUFF_LOG(log4cplus::DEBUG_LOG_LEVEL,
                    "pushBitmap image w,h: " << bitmap->GetWidth() << " " << bitmap->GetHeight());
    lua_getfield(L, LUA_REGISTRYINDEX, LBITMAP_METATABLE);
    lua_setmetatable(L, -2);
    return block;
}
