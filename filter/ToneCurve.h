// The integer tone curve of brightness and contrast, shared by the filter's
// tone tables (gamma exactly 1.0) and the analysis's pre-adjustment table.
#pragma once

#include <cstdint>

struct ToneRange {
    std::int64_t lo;
    std::int64_t hi;
};

// Ends of the input range that contrast stretches over 0..255 (contrast >= 0)
// or of the output range that 0..255 is squeezed into (contrast < 0).
// Contrast exactly 100 gives 127..128, where the formula would make both 128.
ToneRange ContrastRange(std::int32_t contrast);

// table[i] = clamp((i + B - lo) * 255 / (hi - lo)) for contrast >= 0 and
// clamp(lo + (i + B) * (hi - lo) / 255) below, truncating toward zero.
// Every entry is the exact quotient of unbounded integer arithmetic, clamped,
// for any brightness and contrast; it equals the 32-bit formula wherever that
// does not overflow.
void BuildIntegerToneCurve(std::int32_t brightness, std::int32_t contrast, unsigned char* table);
