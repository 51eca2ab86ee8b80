// The globals that the engine gives scripts: LoadBitmap, SaveBitmap,
// NewBitmap, LoadPlugin, RequestCancel and the default CallBack.
#pragma once

#include <lua.hpp>

// Registers the globals; `quiet` makes the default CallBack silent,
// `showRegistration` lets LoadPlugin's plug-ins announce themselves on stderr.
void RegisterScriptGlobals(lua_State* L, bool quiet, bool showRegistration);
