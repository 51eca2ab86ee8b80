// The integer brightness/contrast curve.
#include "ToneCurve.h"

namespace {
unsigned char Clamp(std::int64_t value)
{
    return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}
}  // namespace

ToneRange ContrastRange(std::int32_t contrast)
{
    // |contrast| x 128 needs at most 39 bits, so 64-bit products cannot overflow.
    const std::int64_t c = contrast;
    if (c >= 0) {
        if (c == 100) {
            return {127, 128};
        }
        return {c * 128 / 100, 255 - c * 127 / 100};
    }
    return {(-c) * 128 / 100, 255 + c * 127 / 100};
}

void BuildIntegerToneCurve(std::int32_t brightness, std::int32_t contrast, unsigned char* table)
{
    const ToneRange range = ContrastRange(contrast);
    const std::int64_t span = range.hi - range.lo;  // never 0 for contrast >= 0
    for (std::int64_t i = 0; i < 256; ++i) {
        const std::int64_t level = i + brightness;  // |level| < 2^32: the products stay below 2^41
        table[i] = contrast >= 0 ? Clamp((level - range.lo) * 255 / span) : Clamp(range.lo + level * span / 255);
    }
}
