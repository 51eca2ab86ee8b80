// Storage of the module's result bitmaps.
#include <new>

#include "ResultBitmap.h"
#include "Win32Platform.h"

BitmapBuffer* CreateResultBitmap(const BitmapBuffer& source)
{
    void* storage = GlobalAlloc(GPTR, kBitmapBufferStorageSize);
    if (!storage) {
        return nullptr;
    }
    // The engine's constructor throws when it cannot allocate the pixels; an
    // exception must not travel on into the Lua library, so it ends here.
    try {
        return new (storage) BitmapBuffer(source.GetWidth(), source.GetHeight(), source.GetStride(), source.GetFormat(),
                                          source.GetTag(), 0, nullptr, false);
    } catch (...) {
        GlobalFree(storage);
        return nullptr;
    }
}

void DestroyResultBitmap(BitmapBuffer* bitmap)
{
    if (bitmap) {
        bitmap->~BitmapBuffer();
        GlobalFree(bitmap);
    }
}
