/*
 * Ties FileFacts to bitmap handles through the Lua registry. RegisterFileFacts has to run first,
 * because attaching and looking up both index the table it stores. A handle is created empty,
 * filled by the caller and then attached; garbage collection deletes the facts.
 */
#include "FileFactsHandles.h"

namespace {

const char kFactsMetatable[] = "imageeng.FileFacts";
const char kFactsByBitmap[] = "imageeng.FileFactsByBitmap";

int CollectFacts(lua_State* L)
{
    auto* slot = static_cast<FileFacts**>(luaL_checkudata(L, 1, kFactsMetatable));
    delete *slot;
    *slot = nullptr;
    return 0;
}

}  // namespace

void RegisterFileFacts(lua_State* L)
{
    if (luaL_newmetatable(L, kFactsMetatable)) {
        lua_pushcfunction(L, CollectFacts);
        lua_setfield(L, -2, "__gc");
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    // Weak keys: an entry does not keep its bitmap alive.
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kFactsByBitmap);
}

FileFacts** NewFileFactsHandle(lua_State* L)
{
    auto* slot = static_cast<FileFacts**>(lua_newuserdata(L, sizeof(FileFacts*)));
    *slot = nullptr;
    // Set after the slot is null, so __gc cannot meet an uninitialised pointer.
    luaL_setmetatable(L, kFactsMetatable);
    return slot;
}

void AttachFileFacts(lua_State* L, int bitmapIndex, int factsIndex)
{
    // Made absolute because the pushes below would shift a relative index.
    bitmapIndex = lua_absindex(L, bitmapIndex);
    factsIndex = lua_absindex(L, factsIndex);
    lua_getfield(L, LUA_REGISTRYINDEX, kFactsByBitmap);
    lua_pushvalue(L, bitmapIndex);
    lua_pushvalue(L, factsIndex);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

const FileFacts* FileFactsOf(lua_State* L, int bitmapIndex)
{
    bitmapIndex = lua_absindex(L, bitmapIndex);
    lua_getfield(L, LUA_REGISTRYINDEX, kFactsByBitmap);
    lua_pushvalue(L, bitmapIndex);
    lua_rawget(L, -2);
    // For a bitmap without an entry this gets nil and returns null instead of raising an error.
    auto* slot = static_cast<FileFacts**>(luaL_testudata(L, -1, kFactsMetatable));
    const FileFacts* facts = slot ? *slot : nullptr;
    lua_pop(L, 2);
    return facts;
}
