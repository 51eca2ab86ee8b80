// An image description read from a fuzz input, for the targets that feed
// bands to the exported classes.
#pragma once

#include <cstdint>

#include "ExpcorrTypes.h"
#include "FuzzInput.h"

// Any format and a width of at most `maxWidth`. A known format gets rows
// that hold their pixels (and up to 7 bytes of padding); for an unknown one
// the width and the stride have nothing to do with each other.
inline tagECIMAGEINFO ReadImageInfo(FuzzInput& in, std::uint32_t maxWidth)
{
    tagECIMAGEINFO image{};
    image.format = in.UInt32();
    image.width = in.Below(maxWidth);
    const unsigned bpp = ECBytesPerPixel(image.format);
    image.stride = bpp != 0 ? image.width * bpp + in.Below(7) : in.Below(255);
    image.height = in.UInt32();  // stored, never read
    return image;
}
