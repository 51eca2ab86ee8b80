/*
 * Moves density values between the units of JFIF and pHYs. The reading functions label the values
 * and fall back to a default PixelDensity when they are unusable; the writing functions choose a
 * unit and a factor and leave rounding and limits to Scaled. When Scaled refuses, x and y come out
 * as zero, so callers may use them only after true.
 */
#include "PixelDensity.h"

#include <cmath>

namespace {

using Unit = PixelDensity::Unit;

constexpr double kMetresPerInch = 0.0254;
constexpr std::uint64_t kMaxJfif = 0xFFFF;
constexpr std::uint64_t kMaxPhys = 0x7FFFFFFF;

// `x` and `y` converted by `scale` and rounded, when both stay within 1..max.
bool Scaled(std::uint32_t x, std::uint32_t y, double scale, std::uint64_t max, std::uint64_t& outX,
            std::uint64_t& outY)
{
    const double sx = std::round(x * scale);
    const double sy = std::round(y * scale);
    // Tested after rounding, so 0.4 is refused as 0 while 0.5 passes as 1. Both axes must fit, or
    // neither output is written.
    if (sx < 1 || sy < 1 || sx > double(max) || sy > double(max)) {
        return false;
    }
    outX = static_cast<std::uint64_t>(sx);
    outY = static_cast<std::uint64_t>(sy);
    return true;
}

}  // namespace

PixelDensity DensityFromJfif(int unit, unsigned x, unsigned y)
{
    PixelDensity density;
    density.unit = unit == 1 ? Unit::Inch : unit == 2 ? Unit::Centimetre : Unit::Unknown;
    density.x = x;
    density.y = y;
    return density.Present() ? density : PixelDensity();
}

bool JfifFromDensity(const PixelDensity& density, int& unit, unsigned& x, unsigned& y)
{
    std::uint64_t sx = 0;
    std::uint64_t sy = 0;
    bool fits = false;
    switch (density.unit) {
    case Unit::Unknown:
    case Unit::Inch:
    case Unit::Centimetre:
        // Relies on Unknown, Inch and Centimetre having JFIF's own unit numbers 0, 1 and 2.
        unit = static_cast<int>(density.unit);
        fits = Scaled(density.x, density.y, 1.0, kMaxJfif, sx, sy);
        break;
    case Unit::Metre:
        // Whole centimetres when the values say so, as from a JPEG per
        // centimetre; otherwise per inch, as from a JPEG per inch, whose
        // values come back exactly after their rounding to metres.
        if (density.x % 100 == 0 && density.y % 100 == 0) {
            unit = 2;
            fits = Scaled(density.x, density.y, 0.01, kMaxJfif, sx, sy);
        } else {
            unit = 1;
            // 300 per inch is 11811 per metre in a pHYs chunk, and 11811 * 0.0254 = 299.9994
            // rounds back to 300.
            fits = Scaled(density.x, density.y, kMetresPerInch, kMaxJfif, sx, sy);
        }
        break;
    }
    x = static_cast<unsigned>(sx);
    y = static_cast<unsigned>(sy);
    return fits;
}

PixelDensity DensityFromPhys(std::uint32_t x, std::uint32_t y, int unit)
{
    PixelDensity density;
    density.unit = unit == 1 ? Unit::Metre : Unit::Unknown;
    density.x = x;
    density.y = y;
    return density.Present() && x <= kMaxPhys && y <= kMaxPhys ? density : PixelDensity();
}

bool PhysFromDensity(const PixelDensity& density, std::uint32_t& x, std::uint32_t& y, int& unit)
{
    double scale = 1.0;
    unit = 1;
    switch (density.unit) {
    case Unit::Unknown:
        unit = 0;
        break;
    case Unit::Inch:
        // 72 per inch becomes 2834.65, stored as 2835 per metre.
        scale = 1.0 / kMetresPerInch;
        break;
    case Unit::Centimetre:
        scale = 100.0;
        break;
    case Unit::Metre:
        break;
    }
    std::uint64_t sx = 0;
    std::uint64_t sy = 0;
    const bool fits = Scaled(density.x, density.y, scale, kMaxPhys, sx, sy);
    x = static_cast<std::uint32_t>(sx);
    y = static_cast<std::uint32_t>(sy);
    return fits;
}
