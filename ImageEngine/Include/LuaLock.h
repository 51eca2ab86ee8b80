// The engine's global Lua lock. It is recursive: the thread that runs a
// script holds it, and a plug-in called from that script takes it again.
#pragma once

#include "EngineExport.h"

IMAGEENGINE_API void lock_for_Lua();
IMAGEENGINE_API void lock_for_Lua_release();
