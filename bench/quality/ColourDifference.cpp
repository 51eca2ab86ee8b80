/*
 * Averages the distance between pairs of 8-bit pixels after taking both to CIELAB. SrgbToLab looks
 * up linear light, mixes it into XYZ relative to white and bends each component with
 * LabCompanding; MeanColourDifference calls it twice per pixel and keeps a running sum. The only
 * lasting state is the lookup table, filled on first use.
 */
#include "ColourDifference.h"

#include <array>
#include <cmath>

#include "Degradations.h"

namespace {

const std::array<double, 256>& LinearLevels()
{
    // A channel has just 256 possible values, so the costly power function runs once per level
    // instead of three times per pixel.
    static const std::array<double, 256> levels = [] {
        std::array<double, 256> table{};
        for (int level = 0; level < 256; ++level) {
            table[level] = SrgbToLinear(level / 255.0);
        }
        return table;
    }();
    return levels;
}

double LabCompanding(double t)
{
    // The two branches meet at this threshold: kKappa * kEpsilon is 8, and (8 + 16) / 116 equals
    // the cube root of 216 / 24389, 6 / 29.
    constexpr double kEpsilon = 216.0 / 24389.0;
    constexpr double kKappa = 24389.0 / 27.0;
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

}  // namespace

Lab SrgbToLab(unsigned char red, unsigned char green, unsigned char blue)
{
    const auto& linear = LinearLevels();
    const double r = linear[red], g = linear[green], b = linear[blue];
    // sRGB primaries to XYZ, each row divided by the D65 white's component.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const double fx = LabCompanding(x), fy = LabCompanding(y), fz = LabCompanding(z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double MeanColourDifference(const QualityImage& first, const QualityImage& second)
{
    const std::size_t pixels = static_cast<std::size_t>(first.width) * first.height;
    // An empty image counts as no difference and avoids a division by zero.
    if (pixels == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = first.Pixel(i);
        const unsigned char* q = second.Pixel(i);
        // Indexes 0, channels / 2 and channels - 1 are 0, 1, 2 for RGB and 0, 0, 0 for gray.
        const Lab one = SrgbToLab(p[0], p[first.channels / 2], p[first.channels - 1]);
        const Lab two = SrgbToLab(q[0], q[second.channels / 2], q[second.channels - 1]);
        sum += std::sqrt((one.L - two.L) * (one.L - two.L) + (one.a - two.a) * (one.a - two.a) +
                         (one.b - two.b) * (one.b - two.b));
    }
    return sum / static_cast<double>(pixels);
}
