// The per-pixel steps of the shadow/highlight stage of Apply around the
// smoothing: the value plane, the table lookup and the rescaling of the
// colour components to the new values. All work on the destination band
// after the tone stage; planes are packed width x rows.
#pragma once

#include <cstddef>
#include <cstdint>

// values[i] = largest colour byte of pixel i (the gray level for gray).
// false, with nothing written, for a format code outside 0..5.
bool BuildValuePlane(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                     const unsigned char* image, unsigned char* values);

// surround[i] = table[values[i] * 256 + surround[i]]: the plane of surrounds
// becomes the plane of new values.
void LookupNewValues(const unsigned char* values, unsigned char* surround, std::size_t count,
                     const unsigned char* table);

// Gray: the level becomes the new value. Colour: with k = new * 4096 / value
// each colour byte x becomes (x * k + 2048) >> 12; the passed-through byte
// is not touched. false for a format code outside 0..5.
bool WriteBackNewValues(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                        const unsigned char* values, const unsigned char* newValues, unsigned char* image);

struct ShadowHighlightStageLoops {
    // The value plane, as BuildValuePlane takes it.
    bool (*valuePlane)(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                       const unsigned char* image, unsigned char* values);
    // The image LookupNewValues and then WriteBackNewValues give. `surround`
    // may be overwritten.
    bool (*applyNewValues)(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                           const unsigned char* values, unsigned char* surround, const unsigned char* table,
                           unsigned char* image);
};

// The reference: the three functions above.
const ShadowHighlightStageLoops& PlainShadowHighlightStageLoops();

// The plain loops or the faster ones (FilterPathChoice.h); both give the same bytes.
const ShadowHighlightStageLoops& ChooseShadowHighlightStageLoops();
