// Sample placement for the TIFF reader, see TiffPixels.h.
#include "TiffPixels.h"

#include <cstdint>
#include <cstring>

void PutSamples(const unsigned char* source, unsigned bits, unsigned step, unsigned index, unsigned width,
                unsigned char* target, unsigned targetStep, unsigned char invert)
{
    if (bits == 8) {
        const unsigned char* sample = source + index;
        for (unsigned x = 0; x < width; ++x, sample += step, target += targetStep) {
            *target = static_cast<unsigned char>(*sample ^ invert);
        }
        return;
    }
    // 16 bits: the row need not be aligned for uint16_t.
    const unsigned char* sample = source + 2 * index;
    for (unsigned x = 0; x < width; ++x, sample += 2 * step, target += targetStep) {
        std::uint16_t value;
        std::memcpy(&value, sample, 2);
        *target = static_cast<unsigned char>(ScaleSample16(value) ^ invert);
    }
}

void PutPaletteColours(const unsigned char* indices, unsigned width, const unsigned char* palette,
                       unsigned char* target)
{
    for (unsigned x = 0; x < width; ++x, target += 3) {
        std::memcpy(target, palette + 3 * indices[x], 3);
    }
}

void UnpremultiplyAlpha(unsigned char* pixels, std::size_t count)
{
    // Fully transparent pixels keep their zeros; a sample above its alpha
    // (not premultiplied after all) is held at 255.
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        const unsigned alpha = pixels[3];
        const unsigned divisor = alpha == 0 ? 1 : alpha;
        const unsigned keep = alpha == 0 ? 0 : 1;
        for (int c = 0; c < 3; ++c) {
            const unsigned value = (pixels[c] * 255u + divisor / 2) / divisor * keep;
            pixels[c] = static_cast<unsigned char>(value > 255 ? 255 : value);
        }
    }
}
