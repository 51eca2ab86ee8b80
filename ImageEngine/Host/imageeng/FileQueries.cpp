#include "FileQueries.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ImageFiles.h"

namespace {

// SameFile(a, b) -> true when both name one existing file, whichever links
// or paths lead there.
int SameFile(lua_State* L)
{
    const char* a = luaL_checkstring(L, 1);
    const char* b = luaL_checkstring(L, 2);
    struct stat first {};
    struct stat second {};
    const bool same = ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
                      first.st_ino == second.st_ino;
    lua_pushboolean(L, same);
    return 1;
}

// PathKind(path) -> "file", "folder", "other" or nil when nothing is there.
int PathKind(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    struct stat info {};
    if (::stat(path, &info) != 0) {
        lua_pushnil(L);
    } else if (S_ISREG(info.st_mode)) {
        lua_pushliteral(L, "file");
    } else if (S_ISDIR(info.st_mode)) {
        lua_pushliteral(L, "folder");
    } else {
        lua_pushliteral(L, "other");
    }
    return 1;
}

// SaveTypeOf(path) -> "PNG", "JPEG", "PGM", "PPM" or "PNM" | nil, message
int SaveTypeOf(lua_State* L)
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
        {"SameFile", SameFile},
        {"PathKind", PathKind},
        {"SaveTypeOf", SaveTypeOf},
        {nullptr, nullptr},
    };
    lua_pushglobaltable(L);
    luaL_setfuncs(L, globals, 0);
    lua_pop(L, 1);
}
