#include "FileQueries.h"

#include <cstdio>
#include <string>

#include "ImageFiles.h"
#include "PathFacts.h"

namespace {

// SameFile(a, b) -> true when both name one existing file, whichever links
// or paths lead there.
int LuaSameFile(lua_State* L)
{
    const char* a = luaL_checkstring(L, 1);
    const char* b = luaL_checkstring(L, 2);
    lua_pushboolean(L, ::SameFile(a, b));
    return 1;
}

// PathKind(path) -> "file", "folder", "other" or nil when nothing is there.
int LuaPathKind(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    switch (KindOf(path)) {
    case PathKind::kNothing:
        lua_pushnil(L);
        break;
    case PathKind::kFile:
        lua_pushliteral(L, "file");
        break;
    case PathKind::kFolder:
        lua_pushliteral(L, "folder");
        break;
    case PathKind::kOther:
        lua_pushliteral(L, "other");
        break;
    }
    return 1;
}

// SaveTypeOf(path) -> "PNG", "JPEG", "TIFF", "WEBP", "PGM", "PPM" or "PNM" | nil, message
int LuaSaveTypeOf(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    char type[8] = {};
    char message[1024] = {};
    {
        std::string error;
        const std::string name = ::SaveTypeOf(path, error);
        std::snprintf(type, sizeof type, "%s", name.c_str());
        std::snprintf(message, sizeof message, "%s", error.c_str());
    }
    if (type[0] == '\0') {
        lua_pushnil(L);
        lua_pushstring(L, message);
        return 2;
    }
    lua_pushstring(L, type);
    return 1;
}

}  // namespace

void RegisterFileQueries(lua_State* L)
{
    const luaL_Reg globals[] = {
        {"SameFile", LuaSameFile},
        {"PathKind", LuaPathKind},
        {"SaveTypeOf", LuaSaveTypeOf},
        {nullptr, nullptr},
    };
    lua_pushglobaltable(L);
    luaL_setfuncs(L, globals, 0);
    lua_pop(L, 1);
}
