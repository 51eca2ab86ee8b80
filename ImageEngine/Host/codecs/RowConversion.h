// Turns one row of any engine format into the byte layout a file type stores.
#pragma once

#include "BitmapBuffer.h"

enum class FileLayout {
    Gray,       // 1 byte per pixel
    Rgb,        // R G B
    Rgba,       // R G B A
    GrayAlpha,  // gray, alpha
};

unsigned BytesPerFilePixel(FileLayout layout);

// The layout a colour or gray image is stored in. `keepAlpha` keeps byte 3
// of IF_BGRX32 as alpha; the other formats have no alpha to keep.
FileLayout LayoutFor(ImageFormat format, bool keepAlpha);

// Writes `width` pixels of `source` (in `format`) to `target` in `layout`.
// `layout` must be LayoutFor(format, ...): gray stays gray, colour stays
// colour. No exceptions, no allocation: this runs inside the codecs'
// setjmp frames.
void ConvertRow(const unsigned char* source, ImageFormat format, unsigned width, FileLayout layout,
                unsigned char* target);

// The layout of a gray or colour image stored with a separate alpha plane.
FileLayout LayoutWithAlpha(ImageFormat format);
// Writes `width` pixels of `source` with the alpha bytes of `alpha` to
// `target` in `layout`, which must be LayoutWithAlpha(format).
void ConvertRowWithAlpha(const unsigned char* source, ImageFormat format, const unsigned char* alpha, unsigned width,
                         FileLayout layout, unsigned char* target);
