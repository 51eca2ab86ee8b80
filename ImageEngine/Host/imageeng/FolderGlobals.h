// Folders for scripts: ListFolder(path) and MakeFolder(path), for scripts
// that take a folder of images and write into folders of their own.
#pragma once

#include <lua.hpp>

void RegisterFolderGlobals(lua_State* L);
