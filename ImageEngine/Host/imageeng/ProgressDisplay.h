// The engine's default CallBack: how status and progress strings reach the user.
#pragma once

#include <lua.hpp>

// Pushes the default CallBack. On a terminal, progress strings ("name:%42")
// draw one progress bar on stderr, redrawn in place, that final statuses
// replace; elsewhere only the final statuses are lines on stderr. Quiet:
// nothing at all.
void PushDefaultCallBack(lua_State* L, bool quiet);
