/*
 * Moves images between files and engine bitmaps, together with the FileFacts that a later save can
 * reuse. A load gives LoadImageFile a LoadTarget to write into, then Finish hands the bitmaps
 * over; a save merges the request with the source file's facts and locks the rows while
 * SaveImageFile reads them. The two public functions turn a std::bad_alloc into an ordinary
 * failure and copy the message into the caller's buffer.
 */
#include "ImageTransfer.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "EngineBitmaps.h"
#include "ImageFiles.h"
#include "ImageMemory.h"

namespace {

void CopyMessage(const std::string& message, char* error, std::size_t errorSize)
{
    // snprintf cuts a message that is too long and still terminates it.
    std::snprintf(error, errorSize, "%s", message.c_str());
}

void PrintWarnings(const std::vector<std::string>& warnings)
{
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "imageeng: warning: %s\n", warning.c_str());
    }
}

// Holds an engine bitmap until it is handed over.
struct BitmapOwner {
    BitmapBuffer* bitmap = nullptr;
    BitmapOwner() = default;
    BitmapOwner(const BitmapOwner&) = delete;
    BitmapOwner& operator=(const BitmapOwner&) = delete;
    // Also runs with a null pointer, after Release or when nothing was created.
    ~BitmapOwner() { DestroyEngineBitmap(bitmap); }
    BitmapBuffer* Release()
    {
        BitmapBuffer* released = bitmap;
        bitmap = nullptr;
        return released;
    }
};

// Where a loader writes the pixels: straight into an engine bitmap, which
// is write-locked from its allocation to the end of the load; or, for an
// image with alpha that is to be separated, into a buffer that SplitAlpha
// then divides into two bitmaps.
class LoadTarget final : public ImageStorage {
public:
    explicit LoadTarget(bool separateAlpha) : m_separateAlpha(separateAlpha) {}
    LoadTarget(const LoadTarget&) = delete;
    LoadTarget& operator=(const LoadTarget&) = delete;
    // This body runs before the members are destroyed, so the rows are unlocked while m_bitmap
    // still holds its bitmap.
    ~LoadTarget() { Unlock(); }

    unsigned char* Allocate(unsigned width, unsigned height, unsigned stride, ImageFormat format) override
    {
        // One target takes one image: a second call is refused, as is an image without rows.
        if (m_bitmap.bitmap || m_buffer.data() || height == 0) {
            return nullptr;
        }
        m_width = width;
        m_height = height;
        // Just IF_BGRX32 goes through the buffer; other formats are written directly even when
        // separation was asked for.
        if (m_separateAlpha && format == IF_BGRX32) {
            // Widened before multiplying: a stride of 65536 times 65536 rows would wrap to 0 in 32
            // bits.
            return m_buffer.Reset(static_cast<std::size_t>(stride) * height) ? m_buffer.data() : nullptr;
        }
        m_bitmap.bitmap = CreateEngineBitmap(width, height, stride, format, 0);
        if (!m_bitmap.bitmap) {
            return nullptr;
        }
        m_rows = m_bitmap.bitmap->Lock(0, height);
        return m_rows;
    }

    // Hands over the loaded bitmaps; false when there is no memory for them.
    bool Finish(bool grayWithAlpha, LoadedBitmap& loaded)
    {
        // Has to come before Release, which clears the pointer that Unlock needs. It also clears
        // m_rows, so the destructor's second call does nothing.
        Unlock();
        if (!m_buffer.data()) {
            loaded.colour = m_bitmap.Release();
            return true;
        }
        // Held by owners until both exist: if one allocation fails, the other bitmap is destroyed
        // on return, and loaded is left untouched.
        BitmapOwner colour;
        BitmapOwner alpha;
        colour.bitmap = NewPackedBitmap(grayWithAlpha ? IF_GRAY8 : IF_RGB24);
        alpha.bitmap = NewPackedBitmap(IF_GRAY8);
        if (!colour.bitmap || !alpha.bitmap) {
            return false;
        }
        unsigned char* colourRows = colour.bitmap->Lock(0, m_height);
        unsigned char* alphaRows = alpha.bitmap->Lock(0, m_height);
        SplitAlpha(grayWithAlpha, colourRows, alphaRows);
        colour.bitmap->Unlock(colourRows);
        alpha.bitmap->Unlock(alphaRows);
        loaded.colour = colour.Release();
        loaded.alpha = alpha.Release();
        return true;
    }

private:
    void Unlock()
    {
        if (m_rows) {
            m_bitmap.bitmap->Unlock(m_rows);
            m_rows = nullptr;
        }
    }

    BitmapBuffer* NewPackedBitmap(ImageFormat format) const
    {
        // The stride is exactly the width in bytes, so the output rows have no padding and
        // SplitAlpha can run one index over the whole bitmap.
        return CreateEngineBitmap(m_width, m_height, m_width * BytesPerPixel(format), format, 0);
    }

    // B G R A pixels into colour (R G B, or gray when the file was gray)
    // and alpha; one loop per case.
    void SplitAlpha(bool grayWithAlpha, unsigned char* colour, unsigned char* alpha) const
    {
        const std::size_t count = static_cast<std::size_t>(m_width) * m_height;
        const unsigned char* pixel = m_buffer.data();
        if (grayWithAlpha) {
            for (std::size_t i = 0; i < count; ++i, pixel += 4) {
                // One colour byte is enough for a gray file, so bytes 1 and 2 are not read.
                colour[i] = pixel[0];
                alpha[i] = pixel[3];
            }
            return;
        }
        for (std::size_t i = 0; i < count; ++i, pixel += 4) {
            // Reverses the colour order: the pixel 10 20 30 255 gives colour 30 20 10 and alpha
            // 255.
            colour[3 * i] = pixel[2];
            colour[3 * i + 1] = pixel[1];
            colour[3 * i + 2] = pixel[0];
            alpha[i] = pixel[3];
        }
    }

    bool m_separateAlpha;
    unsigned m_width = 0;
    unsigned m_height = 0;
    BitmapOwner m_bitmap;
    // Non-null while m_bitmap is locked, null otherwise.
    unsigned char* m_rows = nullptr;
    // Holds data just when alpha is to be split off, which is how Finish tells the two cases
    // apart.
    ImageBlock m_buffer;
};

// On success loaded receives raw pointers that the caller then owns; on failure it is not changed.
bool Load(const char* path, bool separateAlpha, LoadedBitmap& loaded, std::string& message)
{
    LoadTarget target(separateAlpha);
    ImageFileExtras extras;
    if (!LoadImageFile(path, target, message, &extras)) {
        return false;
    }
    PrintWarnings(extras.warnings);
    // Allocated before Finish: if this throws, target still owns the bitmap and frees it. After
    // the handover nothing here would.
    auto* facts = new FileFacts{std::move(extras.metadata), extras.encoding};
    if (!target.Finish(extras.grayWithAlpha, loaded)) {
        delete facts;
        message = "cannot read '" + std::string(path) + "': not enough memory";
        return false;
    }
    loaded.facts = facts;
    return true;
}

// Locks a bitmap's rows for the length of a save.
struct LockedRows {
    const BitmapBuffer* bitmap;
    const unsigned char* rows;
    // No bitmap, or one of height 0, gives null rows, and the destructor then has nothing to
    // unlock.
    explicit LockedRows(const BitmapBuffer* b)
        : bitmap(b), rows(b && b->GetHeight() ? b->Lock(0, b->GetHeight()) : nullptr)
    {
    }
    LockedRows(const LockedRows&) = delete;
    LockedRows& operator=(const LockedRows&) = delete;
    ~LockedRows()
    {
        if (rows) {
            bitmap->Unlock(rows);
        }
    }
};

bool Save(const BitmapBuffer& bitmap, const char* path, const BitmapSaveRequest& request, std::string& message)
{
    SaveOptions options;
    options.quality = request.quality;
    options.subsampling = request.subsampling;
    options.optimizeJpegCoding = request.optimizeJpegCoding;
    options.jpegScans = request.jpegScans;
    // The source file's facts fill in just what the request left at its default. With a source
    // quality of 85, a request of 0 saves at 85 and a request of 90 stays at 90. The options point
    // into the facts, which must outlive the save.
    if (const FileFacts* facts = request.metadataFrom) {
        options.metadata = &facts->metadata;
        options.encoding = &facts->encoding;
        // A JPEG's quality, or a lossy WebP's.
        if (options.quality == 0 && facts->encoding.quality > 0) {
            options.quality = facts->encoding.quality;
        }
        if (options.subsampling == ChromaSubsampling::Default) {
            options.subsampling = facts->encoding.subsampling;
        }
        if (options.jpegScans == JpegScans::Default && facts->encoding.progressive) {
            options.jpegScans = JpegScans::Progressive;
        }
    }
    // Both locks last until this function returns, so the row pointers stay valid throughout
    // SaveImageFile.
    const LockedRows colour(&bitmap);
    const LockedRows alpha(request.alpha);
    if (request.alpha) {
        options.alpha = alpha.rows;
        options.alphaStride = request.alpha->GetStride();
    }
    std::vector<ImageText> text;
    // textCount counts strings, not pairs, and an odd last one is ignored: with 5 strings the
    // pairs start at 0 and 2. Writing i + 1 rather than textCount - 1 keeps a count of 0 from
    // wrapping.
    for (std::size_t i = 0; i + 1 < request.textCount; i += 2) {
        text.push_back({request.text[i], request.text[i + 1]});
    }
    if (!text.empty()) {
        options.text = &text;
    }
    std::vector<std::string> warnings;
    const bool saved = SaveImageFile(path, colour.rows, bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetStride(),
                                     bitmap.GetFormat(), options, warnings, message);
    // Printed whether or not the save succeeded.
    PrintWarnings(warnings);
    return saved;
}

}  // namespace

bool LoadBitmapFile(const char* path, bool separateAlpha, LoadedBitmap& loaded, char* error, std::size_t errorSize)
{
    std::string message;
    try {
        if (Load(path, separateAlpha, loaded, message)) {
            return true;
        }
    } catch (const std::bad_alloc&) {
        // Covers what is allocated along the way, such as strings and the facts; a failed bitmap
        // allocation in Finish is reported by its return value instead.
        message = "cannot read '" + std::string(path) + "': not enough memory";
    }
    CopyMessage(message, error, errorSize);
    return false;
}

bool SaveBitmapFile(const BitmapBuffer& bitmap, const char* path, const BitmapSaveRequest& request, char* error,
                    std::size_t errorSize)
{
    std::string message;
    try {
        if (Save(bitmap, path, request, message)) {
            return true;
        }
    } catch (const std::bad_alloc&) {
        // Unwinding has already released the row locks by the time this runs.
        message = "cannot save '" + std::string(path) + "': out of memory";
    }
    CopyMessage(message, error, errorSize);
    return false;
}
