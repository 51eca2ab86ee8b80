// Where every bitmap that a handle owns lives, the engine's and a plug-in's
// alike: a BitmapBuffer constructed in a GlobalAlloc(GPTR) block of
// kBitmapBufferStorageSize bytes, released by its destructor and then
// GlobalFree. The handle's __gc releases bitmaps that way, so a plug-in that
// hands a bitmap to a script makes it with NewStoredBitmap.
#pragma once

#include <new>

#include "BitmapBuffer.h"
#include "Win32Platform.h"

// Size of the storage that a BitmapBuffer is constructed in.
constexpr unsigned int kBitmapBufferStorageSize = 1004;
static_assert(sizeof(BitmapBuffer) <= kBitmapBufferStorageSize, "BitmapBuffer must fit its 1004-byte storage");

// A zero-filled bitmap in its storage; null when the storage or the pixels
// cannot be had or the geometry is invalid. The constructor's exceptions end
// here: callers sit between Lua frames, where an exception must not travel.
inline BitmapBuffer* NewStoredBitmap(unsigned width, unsigned height, unsigned stride, ImageFormat format,
                                     int tag) noexcept
{
    void* storage = GlobalAlloc(GPTR, kBitmapBufferStorageSize);
    if (!storage) {
        return nullptr;
    }
    try {
        return new (storage) BitmapBuffer(width, height, stride, format, tag, 0, nullptr, false);
    } catch (...) {
        GlobalFree(storage);
        return nullptr;
    }
}

// Destructor, then GlobalFree. Null is ignored.
inline void DeleteStoredBitmap(BitmapBuffer* bitmap) noexcept
{
    if (bitmap) {
        bitmap->~BitmapBuffer();
        GlobalFree(bitmap);
    }
}
