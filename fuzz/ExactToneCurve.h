// The integer tone curve (gamma 1.0) worked out in exact arithmetic, as the
// fuzz targets' reference: every product is formed in 128 bits from 32-bit
// pieces, so it holds for every 32-bit brightness and contrast on every
// platform, 32-bit ones included.
#pragma once

#include <cstdint>

namespace exact_tone {

// trunc(a x b / 255) for |a|, |b| < 2^62, exact.
inline std::int64_t MulDiv255(std::int64_t a, std::int64_t b)
{
    const bool negative = (a < 0) != (b < 0);
    const std::uint64_t ua = a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
    const std::uint64_t ub = b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
    const std::uint64_t a0 = ua & 0xffffffffu, a1 = ua >> 32;
    const std::uint64_t b0 = ub & 0xffffffffu, b1 = ub >> 32;
    // The product as four 32-bit limbs, least significant first.
    std::uint64_t limb[4] = {};
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    limb[0] = p00 & 0xffffffffu;
    std::uint64_t carry = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    limb[1] = carry & 0xffffffffu;
    carry = (carry >> 32) + (p01 >> 32) + (p10 >> 32) + (p11 & 0xffffffffu);
    limb[2] = carry & 0xffffffffu;
    limb[3] = (carry >> 32) + (p11 >> 32);
    // Long division by 255, most significant limb first; the remainder stays
    // below 255, so remainder x 2^32 + limb fits 64 bits.
    std::uint64_t quotient[4] = {};
    std::uint64_t remainder = 0;
    for (int i = 3; i >= 0; --i) {
        const std::uint64_t part = (remainder << 32) | limb[i];
        quotient[i] = part / 255;
        remainder = part % 255;
    }
    // |a x b| / 255 < 2^63 for the inputs the curve passes.
    const std::uint64_t magnitude = (quotient[1] << 32) | quotient[0];
    return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

inline unsigned char Clamp(std::int64_t value)
{
    return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Entry `level` of the curve for brightness B and contrast C, no inversion.
inline unsigned char Entry(std::int32_t brightness, std::int32_t contrast, int level)
{
    const std::int64_t c = contrast;
    const std::int64_t shifted = level + static_cast<std::int64_t>(brightness);
    if (c >= 0) {
        const std::int64_t lo = c == 100 ? 127 : c * 128 / 100;
        const std::int64_t hi = c == 100 ? 128 : 255 - c * 127 / 100;
        return Clamp((shifted - lo) * 255 / (hi - lo));
    }
    const std::int64_t lo = (-c) * 128 / 100;
    const std::int64_t hi = 255 + c * 127 / 100;
    return Clamp(lo + MulDiv255(shifted, hi - lo));
}

}  // namespace exact_tone
