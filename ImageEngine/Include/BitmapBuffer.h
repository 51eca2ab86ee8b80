// The engine's bitmap class.
//
// A BitmapBuffer keeps one image: rows of `stride` bytes in storage of its
// own. Pixels are reached only through Lock/Unlock: a band of rows is locked,
// read or written through the returned pointer, and unlocked with that same
// pointer. At most one read lock and one write lock of a bitmap are held at a
// time; the engine treats any other use as a programming error and aborts.
#pragma once

#include <cstdint>

#include "EngineExport.h"

// Pixel formats, the codes that travel with the image to the plug-ins:
//   IF_XRGB32 (0) 4 bytes: byte 0 unused, R G B in bytes 1..3
//   IF_BGRX32 (1) 4 bytes: B G R in bytes 0..2, byte 3 alpha or unused
//   IF_XBGR32 (2) 4 bytes: byte 0 unused, B G R in bytes 1..3
//   IF_RGB24  (3) 3 bytes: R G B
//   IF_BGR24  (4) 3 bytes: B G R
//   IF_GRAY8  (5) 1 byte:  gray level
enum ImageFormat : std::int32_t {
    IF_XRGB32 = 0,
    IF_BGRX32 = 1,
    IF_XBGR32 = 2,
    IF_RGB24 = 3,
    IF_BGR24 = 4,
    IF_GRAY8 = 5,
};

// Bytes per pixel of a format, 0 for an unknown code.
IMAGEENGINE_API unsigned BytesPerPixel(ImageFormat format);

// Colour table of indexed images; the engine keeps its bitmaps in direct
// colour, so the class only passes the pointer along.
class kiv_palette;

class IMAGEENGINE_API BitmapBuffer {
public:
    // A zero-filled bitmap. `stride` must be at least width x bytes per pixel.
    // `tag` is an engine value carried along unchanged; `flags`, `palette` and
    // `sharedPalette` are kept for the engine's indexed formats. Throws
    // std::bad_alloc when the pixel storage cannot be had and
    // std::invalid_argument for an unknown format or a stride that is too small.
    BitmapBuffer(unsigned int width, unsigned int height, unsigned int stride, ImageFormat format, int tag, int flags,
                 const kiv_palette* palette, bool sharedPalette);
    ~BitmapBuffer();

    BitmapBuffer(const BitmapBuffer&) = delete;
    BitmapBuffer& operator=(const BitmapBuffer&) = delete;

    // Rows [firstRow, firstRow + rows) for reading; rows lie `stride` bytes apart.
    const unsigned char* Lock(unsigned int firstRow, unsigned int rows) const;
    // The same rows for writing.
    unsigned char* Lock(unsigned int firstRow, unsigned int rows);
    void Unlock(const unsigned char* pointer) const;
    void Unlock(unsigned char* pointer);

    unsigned int GetWidth() const { return m_width; }
    unsigned int GetHeight() const { return m_height; }
    unsigned int GetStride() const { return m_stride; }
    ImageFormat GetFormat() const { return m_format; }
    int GetTag() const { return m_tag; }
    int GetFlags() const { return m_flags; }
    const kiv_palette* GetPalette() const { return m_palette; }

private:
    unsigned int m_width;
    unsigned int m_height;
    unsigned int m_stride;
    ImageFormat m_format;
    int m_tag;
    int m_flags;
    const kiv_palette* m_palette;
    bool m_sharedPalette;
    unsigned char* m_pixels;
    mutable const unsigned char* m_readLock;
    unsigned char* m_writeLock;
};
