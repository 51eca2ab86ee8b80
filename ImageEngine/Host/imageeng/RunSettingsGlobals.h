// What a script may ask about how imageeng was started: IsQuiet() and
// SingleRunSkip(input, output), which applies the batch options to a single
// IN OUT run.
#pragma once

#include <lua.hpp>

#include "batch/BatchSettings.h"

// `settings` must outlive the state.
void RegisterRunSettingsGlobals(lua_State* L, const BatchSettings& settings, bool quiet);
