// Plug-ins: shared libraries with the entry point register_in_engine.
//
// Opening a library and calling its entry point are separate steps: the entry
// point runs Lua calls that may raise, and the caller makes that call from a
// frame that holds no C++ object.
#pragma once

#include <cstddef>
#include <string>

#include <lua.hpp>

namespace plugins {

typedef int (*EntryPoint)(lua_State*);

// Where the plug-in that the build names as the default lies: beside an
// installed imageeng, else in the build tree; empty when the build names none.
std::string DefaultPluginPath();
// The folder of the running imageeng.
std::string ExecutableFolder();
// Opens the library (kept open until UnloadAll) and returns its entry point;
// null with a message in `error` when it cannot be loaded or has none.
EntryPoint Open(const char* path, char* error, std::size_t errorSize);
// Unloads every library; call after the Lua state is closed.
void UnloadAll();

}  // namespace plugins
