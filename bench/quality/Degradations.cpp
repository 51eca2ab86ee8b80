/*
 * Samples curves on 0..1 at the 256 levels and keeps the results as two lists of byte maps. Build
 * and BuildHeldOut hand each curve, a lambda or one made by LinearLight or Squeeze, to Tabulate,
 * which alone does the clipping and rounding to bytes. Each accessor builds its list on the first
 * call and returns a reference to that same list from then on.
 */
#include "Degradations.h"

#include <algorithm>
#include <cmath>
#include <functional>

double SrgbToLinear(double encoded)
{
    // Near black the curve is a straight line; 0.04045 / 12.92 is about 0.0031308, the threshold
    // at which LinearToSrgb changes branch, so the two functions undo each other on both sides of
    // it.
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double linear)
{
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

namespace {

// The map of `curve`, a function of the level on 0..1 to 0..1, clipped and
// rounded to the nearest level.
std::array<unsigned char, 256> Tabulate(const std::function<double(double)>& curve)
{
    std::array<unsigned char, 256> map{};
    for (int level = 0; level < 256; ++level) {
        // Curves may leave 0..1, so the clip has to come before the cast: v / 0.6 gives 1.67 for
        // level 255, which would be 425 and not fit a byte.
        const double value = std::clamp(curve(level / 255.0), 0.0, 1.0);
        map[level] = static_cast<unsigned char>(std::floor(value * 255.0 + 0.5));
    }
    return map;
}

// Exposure in the camera's sense: the light itself scaled, then encoded again.
std::function<double(double)> LinearLight(double factor)
{
    // The factor is captured by value because the returned function outlives this call. Light
    // above 1 is cut before encoding. With factor 0.5, level 255 becomes light 0.5, encoded 0.735,
    // and so level 188.
    return [factor](double v) { return LinearToSrgb(std::min(1.0, factor * SrgbToLinear(v))); };
}

std::function<double(double)> Squeeze(double low, double high)
{
    // The slope is high - low, so neighbouring levels merge: 0.35..0.85 puts all 256 levels on
    // 89..217, and the lost steps cannot be recovered from the map.
    return [low, high](double v) { return low + v * (high - low); };
}

std::vector<Degradation> Build()
{
    // The name becomes a file name in quality_tool's prepare step, so it must be unique within the
    // list and free of path separators.
    return {
        {"well-exposed", "well exposed", Tabulate([](double v) { return v; })},
        {"underexposed", "underexposed (linear light x 0.25)", Tabulate(LinearLight(0.25))},
        {"dark-midtones", "dark midtones (v^2 on 0..1)", Tabulate([](double v) { return v * v; })},
        {"overexposed", "overexposed (linear light x 2.5, clipped)", Tabulate(LinearLight(2.5))},
        {"over-levels", "overexposed (levels 0..60 %, clipped)", Tabulate([](double v) { return v / 0.6; })},
        {"hazy", "hazy (0..255 squeezed into 35..85 %)", Tabulate(Squeeze(0.35, 0.85))},
        {"dark-hazy", "dark and hazy (into 15..55 %)", Tabulate(Squeeze(0.15, 0.55))},
        {"bright-midtones", "bright midtones (sqrt v on 0..1)", Tabulate([](double v) { return std::sqrt(v); })},
    };
}

// Faults the levels analysis was not tuned on, for judging it beyond the
// table: milder and stronger forms of the same faults, and mixtures.
std::vector<Degradation> BuildHeldOut()
{
    return {
        {"well-exposed", "well exposed", Tabulate([](double v) { return v; })},
        {"under-1", "underexposed one stop (linear light x 0.5)", Tabulate(LinearLight(0.5))},
        {"under-3", "underexposed three stops (linear light x 0.125)", Tabulate(LinearLight(0.125))},
        {"over-1", "overexposed one stop (linear light x 2, clipped)", Tabulate(LinearLight(2.0))},
        {"midtones-1.5", "dark midtones, mild (v^1.5)", Tabulate([](double v) { return std::pow(v, 1.5); })},
        {"linear-shown", "linear light shown as encoded (v^2.2)", Tabulate([](double v) { return std::pow(v, 2.2); })},
        {"midtones-under", "dark midtones and a stop under (v^2, then x 0.5)",
         Tabulate([](double v) { return LinearLight(0.5)(v * v); })},
        {"midtones-0.7", "bright midtones, mild (v^0.7)", Tabulate([](double v) { return std::pow(v, 0.7); })},
        {"flat", "flat (squeezed into 10..90 %)", Tabulate(Squeeze(0.10, 0.90))},
        {"bright-hazy", "bright and hazy (into 45..100 %)", Tabulate(Squeeze(0.45, 1.0))},
    };
}

}  // namespace

const std::vector<Degradation>& Degradations()
{
    static const std::vector<Degradation> all = Build();
    return all;
}

const std::vector<Degradation>& HeldOutDegradations()
{
    static const std::vector<Degradation> all = BuildHeldOut();
    return all;
}
