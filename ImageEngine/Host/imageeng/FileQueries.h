// Script globals that ask about paths before any work is done, so that a
// script can refuse a bad request at once: SameFile, PathKind, SaveTypeOf.
#pragma once

#include <lua.hpp>

void RegisterFileQueries(lua_State* L);
