// The TIFF reader's sample placement: one switch per row, flat loops per
// pixel, no allocation.
#pragma once

#include <cstddef>

// Puts sample `index` of each of `width` pixels of `source` (samples of 8
// or 16 bits, 16 in the machine's byte order, `step` samples a pixel) into
// `target`, `targetStep` bytes apart, as 8 bits XORed with `invert`.
void PutSamples(const unsigned char* source, unsigned bits, unsigned step, unsigned index, unsigned width,
                unsigned char* target, unsigned targetStep, unsigned char invert);

// Looks up `width` 8-bit palette indices in `palette` (256 R G B triples)
// and puts the colours to `target` as R G B.
void PutPaletteColours(const unsigned char* indices, unsigned width, const unsigned char* palette,
                       unsigned char* target);

// Turns `count` BGRA pixels of premultiplied (associated) alpha into
// straight alpha, as every other reader hands over: c x 255 / a, rounded,
// at most 255; 0 where a is 0.
void UnpremultiplyAlpha(unsigned char* pixels, std::size_t count);

// 16-bit samples to 8 bits, rounded (as libpng scales them).
inline unsigned char ScaleSample16(unsigned value) { return static_cast<unsigned char>((value * 255 + 32895) >> 16); }
