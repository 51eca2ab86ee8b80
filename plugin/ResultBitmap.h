// Result bitmaps that the module creates, in the engine's bitmap storage:
// once wrapped in a handle, the engine's handle owns and releases them; until
// then DeleteStoredBitmap does.
#pragma once

#include "BitmapStorage.h"

// A bitmap with the geometry, format and tag of `source`; null when the
// storage or the pixels cannot be had.
inline BitmapBuffer* CreateResultBitmap(const BitmapBuffer& source)
{
    return NewStoredBitmap(source.GetWidth(), source.GetHeight(), source.GetStride(), source.GetFormat(),
                           source.GetTag());
}
