#include "ImageTransfer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "EngineBitmaps.h"
#include "ImageFiles.h"

namespace {
void CopyMessage(const std::string& message, char* error, std::size_t errorSize)
{
    std::snprintf(error, errorSize, "%s", message.c_str());
}
}  // namespace

BitmapBuffer* LoadBitmapFile(const char* path, char* error, std::size_t errorSize)
{
    DecodedImage image;
    std::string message;
    if (!LoadImageFile(path, image, message)) {
        CopyMessage(message, error, errorSize);
        return nullptr;
    }
    BitmapBuffer* bitmap = CreateEngineBitmap(image.width, image.height, image.stride, image.format, 0);
    if (!bitmap) {
        CopyMessage("cannot read '" + std::string(path) + "': not enough memory", error, errorSize);
        return nullptr;
    }
    if (image.height != 0) {
        unsigned char* rows = bitmap->Lock(0, image.height);
        std::memcpy(rows, image.pixels.data(), image.pixels.size());
        bitmap->Unlock(rows);
    }
    return bitmap;
}

bool SaveBitmapFile(const BitmapBuffer& bitmap, const char* path, int quality, char* error, std::size_t errorSize)
{
    std::string message;
    const unsigned height = bitmap.GetHeight();
    const unsigned char* rows = height ? bitmap.Lock(0, height) : nullptr;
    const bool saved =
        SaveImageFile(path, rows, bitmap.GetWidth(), height, bitmap.GetStride(), bitmap.GetFormat(), quality, message);
    if (rows) {
        bitmap.Unlock(rows);
    }
    if (!saved) {
        CopyMessage(message, error, errorSize);
    }
    return saved;
}
