// Calling a plug-in's entry point.
//
// Plug-ins announce themselves on their standard output when they register.
// That stream is the script's (`imageeng -q report.lua | jq`), so while an
// entry point runs the host points file descriptor 1 at its standard error
// when the output is to be shown (imageeng -v), else at /dev/null, and puts
// it back afterwards.
#pragma once

#include <lua.hpp>

#include "PluginLoader.h"

namespace plugins {

// Runs `entry` on L in protected mode with standard output diverted as above.
// Returns the lua_pcall status; on an error its message is on the stack.
int Register(lua_State* L, EntryPoint entry, bool shown);

}  // namespace plugins
