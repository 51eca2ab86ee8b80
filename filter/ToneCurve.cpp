// The integer brightness/contrast curve.
#include "ToneCurve.h"

namespace {
unsigned char Clamp(std::int64_t value)
{
    return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// level * span / 255, truncated toward zero, without forming level * span:
// for 32-bit brightness and contrast that product reaches 2^65. With
// level = 255 q + r, where r takes the sign of level, q * span and
// r * span / 255 have the sign of the whole quotient, so truncating the
// second and adding gives the truncated sum. |q * span| < 2^57.
std::int64_t MultiplyDivideBy255(std::int64_t level, std::int64_t span)
{
    const std::int64_t q = level / 255;
    const std::int64_t r = level % 255;
    return q * span + r * span / 255;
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
    // |lo|, |hi| < 2^32 and |span| < 2^33; |level| <= 2^31 + 255.
    const std::int64_t span = range.hi - range.lo;  // never 0 for contrast >= 0
    for (std::int64_t i = 0; i < 256; ++i) {
        const std::int64_t level = i + brightness;
        // (level - lo) * 255 stays below 2^41.
        table[i] =
            contrast >= 0 ? Clamp((level - range.lo) * 255 / span) : Clamp(range.lo + MultiplyDivideBy255(level, span));
    }
}
