// Where the bytes of a pixel lie in each format of BitmapBuffer.h: the one
// table the engine's loops over pixels take their channel order from.
#pragma once

#include "BitmapBuffer.h"

struct PixelFormatLayout {
    unsigned bytesPerPixel;
    // Byte offsets of red, green and blue within the pixel; gray: all three
    // are byte 0, the level.
    unsigned red;
    unsigned green;
    unsigned blue;
    // The byte of the 4-byte formats that carries no colour (padding, or
    // alpha in IF_BGRX32); 0 and meaningless for the others.
    unsigned spare;
};

// Indexed by the format code.
constexpr PixelFormatLayout kPixelFormatLayouts[] = {
    {4, 1, 2, 3, 0},  // IF_XRGB32
    {4, 2, 1, 0, 3},  // IF_BGRX32
    {4, 3, 2, 1, 0},  // IF_XBGR32
    {3, 0, 1, 2, 0},  // IF_RGB24
    {3, 2, 1, 0, 0},  // IF_BGR24
    {1, 0, 0, 0, 0},  // IF_GRAY8
};
static_assert(sizeof kPixelFormatLayouts / sizeof kPixelFormatLayouts[0] == IF_GRAY8 + 1,
              "one layout for every format code");

// The layout of a known format (a code of the enumeration).
constexpr const PixelFormatLayout& LayoutOf(ImageFormat format) { return kPixelFormatLayouts[format]; }
