// The pixel density between a JPEG's JFIF header (unit none, per inch or
// per centimetre; 16-bit values) and a PNG's pHYs chunk (unit none or per
// metre; 31-bit values). Each side keeps the unit it was given where it can,
// so that a density comes back from either format as it went in, and one
// that crossed to the other format and back comes back the same too.
#pragma once

#include <cstdint>

#include "ImageMetadata.h"

// JFIF's units: 0 none (the ratio only), 1 per inch, 2 per centimetre.
PixelDensity DensityFromJfif(int unit, unsigned x, unsigned y);
// False when the density does not fit in a JFIF header.
bool JfifFromDensity(const PixelDensity& density, int& unit, unsigned& x, unsigned& y);

// pHYs's units: 0 none, 1 per metre.
PixelDensity DensityFromPhys(std::uint32_t x, std::uint32_t y, int unit);
// False when the density does not fit in a pHYs chunk.
bool PhysFromDensity(const PixelDensity& density, std::uint32_t& x, std::uint32_t& y, int& unit);
