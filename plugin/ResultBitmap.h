// Result bitmaps that the module creates: a BitmapBuffer constructed in a
// GlobalAlloc(GPTR) block of the engine object's size, destroyed by its
// destructor and then GlobalFree. Once wrapped in a handle, the engine's
// handle owns it and releases it the same way.
#pragma once

#include "BitmapBuffer.h"

// A bitmap with the geometry, format and tag of `source`; null when the
// storage or the pixels cannot be had.
BitmapBuffer* CreateResultBitmap(const BitmapBuffer& source);
// Null is skipped.
void DestroyResultBitmap(BitmapBuffer* bitmap);
