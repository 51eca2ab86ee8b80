// Between image files and engine bitmaps. Both run all their C++ work inside
// and leave nothing alive on return but what they hand over, so the Lua
// functions that call them can raise errors freely afterwards.
#pragma once

#include <cstddef>

#include "BitmapBuffer.h"
#include "ImageMetadata.h"

// What a loaded file carried besides its pixels, kept beside its bitmap for
// later saves.
struct FileFacts {
    ImageMetadata metadata;
    SourceEncoding encoding;
};

// What LoadBitmapFile hands over; the caller owns all of it.
struct LoadedBitmap {
    BitmapBuffer* colour = nullptr;
    // With `separateAlpha`, the alpha of a file that has one, as a gray
    // bitmap; `colour` is then RGB (IF_RGB24) or gray (IF_GRAY8).
    BitmapBuffer* alpha = nullptr;
    FileFacts* facts = nullptr;
};

// Loads `path` into new engine bitmaps, or returns false with a message.
// Damaged metadata is dropped with a warning line on stderr.
bool LoadBitmapFile(const char* path, bool separateAlpha, LoadedBitmap& loaded, char* error, std::size_t errorSize);

struct BitmapSaveRequest {
    int quality = 0;  // 0: the source's quality when it was a JPEG or lossy WebP, else the codec's default
    ChromaSubsampling subsampling = ChromaSubsampling::Default;  // Default: the source's
    bool optimizeJpegCoding = false;  // JPEG: Huffman tables fitted to the image
    JpegScans jpegScans = JpegScans::Default;  // Default: the source's (a progressive JPEG stays one)
    const FileFacts* metadataFrom = nullptr;
    const BitmapBuffer* alpha = nullptr;
    // PNG text entries of the script's own: `textCount` strings, key and
    // value in turn.
    const char* const* text = nullptr;
    std::size_t textCount = 0;
};

// True when the file was written completely; false with a message
// otherwise. What the file type cannot hold is left out with a warning line
// on stderr.
bool SaveBitmapFile(const BitmapBuffer& bitmap, const char* path, const BitmapSaveRequest& request, char* error,
                    std::size_t errorSize);
