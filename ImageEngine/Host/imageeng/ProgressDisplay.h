// The engine's default CallBack: how status and progress strings reach the user.
#pragma once

#include <lua.hpp>

// Pushes the default CallBack. On a terminal, progress strings ("name:%42")
// draw one progress bar on stderr that final statuses replace; elsewhere each
// string is one plain line on stderr. Quiet: nothing at all.
void PushDefaultCallBack(lua_State* L, bool quiet);
