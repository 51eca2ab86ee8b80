// Where a loaded bitmap keeps what its file carried (metadata, how a JPEG
// was encoded): a Lua userdata owning the FileFacts, found through a weakly
// keyed registry table by the bitmap's handle, so that it goes when the
// handle goes. The handle block itself stays as plug-ins know it.
#pragma once

#include <lua.hpp>

#include "ImageTransfer.h"

// Creates the metatable and the registry table (once per state).
void RegisterFileFacts(lua_State* L);
// Pushes a new owner holding null and returns its slot; store the facts
// there (pushing first means a Lua memory error cannot leak them).
FileFacts** NewFileFactsHandle(lua_State* L);
// Records that the bitmap handle at `bitmapIndex` carries the facts whose
// owner is at `factsIndex`.
void AttachFileFacts(lua_State* L, int bitmapIndex, int factsIndex);
// The facts of the bitmap handle at `bitmapIndex`, or null when its bitmap
// did not come from a file.
const FileFacts* FileFactsOf(lua_State* L, int bitmapIndex);
