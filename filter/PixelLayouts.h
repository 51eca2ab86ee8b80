// Byte positions of the colour channels of the pixel formats, as types, so
// that each format gets its own instantiation of a row loop and the loops
// carry no per-pixel test of the format. The module's one table of them:
// the filter's stages and both kinds of the analysis's counting loops name
// their formats with these. (The engine has its own, PixelFormatLayouts.h,
// as the module compiles without the engine's headers.)
#pragma once

#include <cstdint>

#include "ExpcorrTypes.h"

// Bytes per pixel and the byte offsets of channels 0, 1 and 2. In the 4-byte
// formats the remaining byte is passed through: copied by the tone stage and
// never touched by the shadow/highlight stage.
template <unsigned Bpp, unsigned C0, unsigned C1, unsigned C2>
struct ColourLayout {
    static constexpr unsigned bytesPerPixel = Bpp;
    static constexpr unsigned channel0 = C0;
    static constexpr unsigned channel1 = C1;
    static constexpr unsigned channel2 = C2;
    static constexpr bool hasPassThrough = Bpp == 4;
    static constexpr unsigned passThrough = 0 + 1 + 2 + 3 - C0 - C1 - C2;  // meaningful when hasPassThrough
};

using LayoutXRGB32 = ColourLayout<4, 1, 2, 3>;  // byte 0 passed through
using LayoutBGRX32 = ColourLayout<4, 2, 1, 0>;  // byte 3 passed through
// Code 2: channel 0 in byte 3, channel 1 in byte 2, channel 2 in byte 1, as
// ExpcorrTypes.h documents; byte 0 passed through.
using LayoutXBGR32 = ColourLayout<4, 3, 2, 1>;
using LayoutRGB24 = ColourLayout<3, 0, 1, 2>;
using LayoutBGR24 = ColourLayout<3, 2, 1, 0>;

// Gray: one byte, the level is channel 0.
struct LayoutGray8 {
    static constexpr unsigned bytesPerPixel = 1;
};

// Calls colour(Layout{}) for the colour formats or gray() for the gray format
// and returns true; returns false for a code outside 0..5 without calling either.
template <typename ColourFn, typename GrayFn>
bool DispatchPixelFormat(std::uint32_t format, ColourFn&& colour, GrayFn&& gray)
{
    switch (format) {
    case EC_FORMAT_XRGB32:
        colour(LayoutXRGB32{});
        return true;
    case EC_FORMAT_BGRX32:
        colour(LayoutBGRX32{});
        return true;
    case EC_FORMAT_XBGR32:
        colour(LayoutXBGR32{});
        return true;
    case EC_FORMAT_RGB24:
        colour(LayoutRGB24{});
        return true;
    case EC_FORMAT_BGR24:
        colour(LayoutBGR24{});
        return true;
    case EC_FORMAT_GRAY8:
        gray();
        return true;
    default:
        return false;
    }
}
