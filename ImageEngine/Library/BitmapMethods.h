// Adds the script methods of bitmap handles to the metatable on top of the stack.
#pragma once

#include <lua.hpp>

void AddBitmapMethods(lua_State* L);
