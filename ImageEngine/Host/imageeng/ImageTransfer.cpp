#include "ImageTransfer.h"

#include <cstdio>
#include <string>

#include "EngineBitmaps.h"
#include "ImageFiles.h"

namespace {
void CopyMessage(const std::string& message, char* error, std::size_t errorSize)
{
    std::snprintf(error, errorSize, "%s", message.c_str());
}
}  // namespace

namespace {
// An engine bitmap that a loader writes into, write-locked from its
// allocation to the end of the load.
class BitmapStorage final : public ImageStorage {
public:
    BitmapStorage() = default;
    BitmapStorage(const BitmapStorage&) = delete;
    BitmapStorage& operator=(const BitmapStorage&) = delete;
    ~BitmapStorage()
    {
        Unlock();
        DestroyEngineBitmap(m_bitmap);
    }

    unsigned char* Allocate(unsigned width, unsigned height, unsigned stride, ImageFormat format) override
    {
        if (m_bitmap || height == 0) {
            return nullptr;
        }
        m_bitmap = CreateEngineBitmap(width, height, stride, format, 0);
        if (!m_bitmap) {
            return nullptr;
        }
        m_rows = m_bitmap->Lock(0, height);
        return m_rows;
    }

    // The loaded bitmap, now the caller's.
    BitmapBuffer* Release()
    {
        Unlock();
        BitmapBuffer* bitmap = m_bitmap;
        m_bitmap = nullptr;
        return bitmap;
    }

private:
    void Unlock()
    {
        if (m_rows) {
            m_bitmap->Unlock(m_rows);
            m_rows = nullptr;
        }
    }

    BitmapBuffer* m_bitmap = nullptr;
    unsigned char* m_rows = nullptr;
};
}  // namespace

BitmapBuffer* LoadBitmapFile(const char* path, char* error, std::size_t errorSize)
{
    BitmapStorage storage;
    std::string message;
    if (!LoadImageFile(path, storage, message)) {
        CopyMessage(message, error, errorSize);
        return nullptr;
    }
    return storage.Release();
}

bool SaveBitmapFile(const BitmapBuffer& bitmap, const char* path, int quality, const std::vector<const char*>& text,
                    char* error, std::size_t errorSize)
{
    std::string message;
    std::vector<ImageText> entries;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        entries.push_back({text[i], text[i + 1]});
    }
    const unsigned height = bitmap.GetHeight();
    const unsigned char* rows = height ? bitmap.Lock(0, height) : nullptr;
    const bool saved = SaveImageFile(path, rows, bitmap.GetWidth(), height, bitmap.GetStride(), bitmap.GetFormat(),
                                     quality, entries, message);
    if (rows) {
        bitmap.Unlock(rows);
    }
    if (!saved) {
        CopyMessage(message, error, errorSize);
    }
    return saved;
}
