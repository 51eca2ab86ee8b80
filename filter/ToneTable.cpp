// InitLUT: the 256-entry tone table of brightness, contrast, gamma and
// inversion. Gamma exactly 1.0 takes the integer curve of ToneCurve.h; any
// other gamma the power curve, evaluated in double in the written order.
#include <cmath>
#include <cstdint>

#include "ExpcorrFilter.h"
#include "LevelClamp.h"
#include "ToneCurve.h"

namespace {

// The exponent 1 / gamma. A gamma of 0 would be a division by zero; it gets
// the infinity of the sign of the zero, which is what IEEE division gives,
// so that the table is the same defined, clamped table on every build.
double InverseGamma(double gamma)
{
    if (gamma == 0.0) {
        return std::copysign(HUGE_VAL, gamma);
    }
    return 1.0 / gamma;
}

void BuildPowerCurve(std::int32_t brightness, std::int32_t contrast, double gamma, unsigned char* table)
{
    const ToneRange range = ContrastRange(contrast);
    // The range ends and i + brightness are integers far below 2^53, so they
    // are exact in double and no integer expression here can overflow.
    const double lo = static_cast<double>(range.lo);
    const double hi = static_cast<double>(range.hi);
    const double e = InverseGamma(gamma);
    for (std::int64_t i = 0; i < 256; ++i) {
        const double level = static_cast<double>(i + brightness);
        double x;
        if (contrast >= 0) {
            x = std::pow((level - lo) / (hi - lo), e) * 255.0 + 0.5;
        } else {
            x = std::pow(level / 255.0, e) * (hi - lo) + lo;
        }
        // A negative base with a fractional exponent gives NaN, hence 0.
        table[i] = ClampLevel(x);
    }
}

}  // namespace

int CExpcorrFilter::InitLUT(int brightness, int contrast, double gamma, int invert, unsigned char* table)
{
    if (gamma == 1.0) {
        BuildIntegerToneCurve(brightness, contrast, table);
    } else {
        BuildPowerCurve(brightness, contrast, gamma, table);
    }
    if (invert != 0) {
        for (int i = 0; i < 256; ++i) {
            table[i] = static_cast<unsigned char>(255 - table[i]);
        }
    }
    return 0;
}
