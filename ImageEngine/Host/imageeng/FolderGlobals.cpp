// Lua errors are a longjmp: the open directory is held by a userdata whose
// __gc closes it, so an error while the names are pushed leaks nothing.
#include "FolderGlobals.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace {

const char kFolderMetatable[] = "imageeng.OpenFolder";

int CloseFolder(lua_State* L)
{
    auto* slot = static_cast<DIR**>(luaL_checkudata(L, 1, kFolderMetatable));
    if (*slot) {
        ::closedir(*slot);
        *slot = nullptr;
    }
    return 0;
}

// ListFolder(path) -> { name, ... } (every entry but "." and "..", in no
// particular order) | nil, message
int ListFolder(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    auto* slot = static_cast<DIR**>(lua_newuserdata(L, sizeof(DIR*)));
    *slot = nullptr;
    luaL_setmetatable(L, kFolderMetatable);
    *slot = ::opendir(path);
    if (!*slot) {
        const int error = errno;
        lua_pushnil(L);
        lua_pushfstring(L, "cannot read the folder '%s': %s", path, std::strerror(error));
        return 2;
    }
    lua_newtable(L);
    int count = 0;
    while (const dirent* entry = ::readdir(*slot)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            lua_pushstring(L, entry->d_name);
            lua_rawseti(L, -2, ++count);
        }
    }
    ::closedir(*slot);
    *slot = nullptr;
    return 1;
}

// MakeFolder(path) -> true (also when the folder is there) | nil, message
int MakeFolder(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    struct stat info {};
    if (::mkdir(path, 0777) != 0) {
        const int error = errno;
        if (!(error == EEXIST && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode))) {
            lua_pushnil(L);
            if (error == EEXIST) {
                lua_pushfstring(L, "cannot create the folder '%s': a file of that name is there", path);
            } else {
                lua_pushfstring(L, "cannot create the folder '%s': %s", path, std::strerror(error));
            }
            return 2;
        }
    }
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace

void RegisterFolderGlobals(lua_State* L)
{
    if (luaL_newmetatable(L, kFolderMetatable)) {
        lua_pushcfunction(L, CloseFolder);
        lua_setfield(L, -2, "__gc");
    }
    lua_pop(L, 1);
    const luaL_Reg globals[] = {
        {"ListFolder", ListFolder},
        {"MakeFolder", MakeFolder},
        {nullptr, nullptr},
    };
    lua_pushglobaltable(L);
    luaL_setfuncs(L, globals, 0);
    lua_pop(L, 1);
}
