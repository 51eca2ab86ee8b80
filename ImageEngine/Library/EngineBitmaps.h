// The engine's side of bitmap handles: how the engine allocates bitmaps and
// the "LBitmap" metatable that owns them once they are wrapped.
// The bitmaps live in the storage that BitmapStorage.h describes.
#pragma once

#include <lua.hpp>

#include "BitmapBuffer.h"
#include "EngineExport.h"

// A zero-filled bitmap in GlobalAlloc storage, or null when the storage or
// the pixels cannot be had or the geometry is invalid.
IMAGEENGINE_API BitmapBuffer* CreateEngineBitmap(unsigned width, unsigned height, unsigned stride, ImageFormat format,
                                                 int tag);
// Destructor, then GlobalFree. Null is ignored.
IMAGEENGINE_API void DestroyEngineBitmap(BitmapBuffer* bitmap);

// Creates the registry's "LBitmap" metatable (once per state) with its __gc.
IMAGEENGINE_API void RegisterBitmapType(lua_State* L);

// Pushes a new handle with a null bitmap and returns its block. The caller
// then stores the bitmap in it: pushing first means that a Lua memory error
// cannot leave a bitmap without an owner.
IMAGEENGINE_API struct LBitmap* NewBitmapHandle(lua_State* L);
