// The plug-in's script functions and its bitmap argument check.
#pragma once

#include <lua.hpp>

#include "BitmapBuffer.h"

// Takes the LBitmap handle on top of the stack for the operation `name`.
// Returns its bitmap (and pops the handle) when it is RGB or gray; otherwise
// sends the reply and returns null. A top value that is not an LBitmap raises
// the Lua argument error.
BitmapBuffer* checkBitmap(lua_State* L, const char* name);

// SetExposure(bitmap, {brightness, contrast, gamma, highlights, shadows, invert})
int SetExposure(lua_State* L);
// GetAutoExposure(bitmap) -> {brightness, contrast, gamma, highlights, shadows, invert}
int GetAutoExposure(lua_State* L);
