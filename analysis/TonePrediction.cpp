// The forecast of a histogram under the suggested tone curve.
#include "TonePrediction.h"

#include <cmath>

namespace {

// The curve position is clamped while still a double, so that NaN and values
// outside int never reach the conversion.
unsigned TargetLevel(double position, double exponent)
{
    if (!(position >= 0.0)) {
        return 0;
    }
    const double y = std::pow(position, exponent) * 255.0 + 0.5;
    if (!(y >= 0.0)) {
        return 0;
    }
    if (y >= 255.0) {
        return 255;
    }
    return static_cast<unsigned>(y);
}

}  // namespace

void PredictToneSpread(const std::uint32_t* source, std::int32_t brightness, std::int32_t contrast, double gamma,
                       std::uint32_t* predicted)
{
    // 64 bits keep every contrast and brightness free of overflow; within
    // the range the analysis proposes the results are those of 32 bits.
    const std::int64_t lo = static_cast<std::int64_t>(contrast) * 128 / 100;
    std::int64_t hi = 255 - static_cast<std::int64_t>(contrast) * 127 / 100;
    if (hi == lo) {
        hi = lo + 1;
    }
    const double span = static_cast<double>(hi - lo);
    const double exponent = 1.0 / gamma;

    for (int v = 0; v < 256; ++v) {
        predicted[v] = 0;
    }
    for (std::int64_t v = 0; v < 256; ++v) {
        const double position = static_cast<double>(v + brightness - lo) / span;
        predicted[TargetLevel(position, exponent)] = source[v];
    }
}
