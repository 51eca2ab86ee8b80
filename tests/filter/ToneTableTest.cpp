// InitLUT: the integer and power curves, inversion, and defined tables for
// parameters outside the supported range.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "ExpcorrFilterTestAccess.h"

namespace {

struct ToneCase {
    const char* name;
    int brightness;
    int contrast;
    double gamma;
    int invert;
    int first;  // entries first..last all hold `expected`
    int last;
    int expected;
};

class ToneTableTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneTableTest, Entries)
{
    const ToneCase& c = GetParam();
    CExpcorrFilter filter;
    CExpcorrFilterTestAccess access(filter);
    const std::vector<unsigned char> table = access.InitLUT(c.brightness, c.contrast, c.gamma, c.invert);
    for (int i = c.first; i <= c.last; ++i) {
        EXPECT_EQ(table[i], c.expected) << "entry " << i;
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const ToneCase kToneCases[] = {
    // contrast 50: lo 64, hi 192
    {"Contrast50Low", 0, 50, 1.0, 0, 0, 64, 0},
    {"Contrast50At100", 0, 50, 1.0, 0, 100, 100, 71},
    {"Contrast50At128", 0, 50, 1.0, 0, 128, 128, 127},
    {"Contrast50High", 0, 50, 1.0, 0, 192, 255, 255},
    {"ContrastMinus50At0", 0, -50, 1.0, 0, 0, 0, 64},
    {"ContrastMinus50At127", 0, -50, 1.0, 0, 127, 127, 127},
    {"ContrastMinus50At128", 0, -50, 1.0, 0, 128, 128, 128},
    {"ContrastMinus50At255", 0, -50, 1.0, 0, 255, 255, 192},
    {"ContrastMinus50BrightnessMinus20Truncates", -20, -50, 1.0, 0, 0, 0, 54},
    {"Contrast100Low", 0, 100, 1.0, 0, 0, 127, 0},
    {"Contrast100High", 0, 100, 1.0, 0, 128, 255, 255},
    {"ContrastMinus100", 0, -100, 1.0, 0, 0, 255, 128},
    {"ContrastMinus100AnyBrightness", 5000, -100, 1.0, 0, 0, 255, 128},
    {"Brightness20At0", 20, 0, 1.0, 0, 0, 0, 20},
    {"Brightness20At234", 20, 0, 1.0, 0, 234, 234, 254},
    {"Brightness20Saturates", 20, 0, 1.0, 0, 235, 255, 255},
    // gamma 2: the contrast >= 0 power curve rounds
    {"Gamma2At1", 0, 0, 2.0, 0, 1, 1, 16},
    {"Gamma2At64", 0, 0, 2.0, 0, 64, 64, 128},
    {"Gamma2At128", 0, 0, 2.0, 0, 128, 128, 181},
    {"Gamma2At255", 0, 0, 2.0, 0, 255, 255, 255},
    // the contrast < 0 power curve truncates
    {"Gamma2ContrastMinus50At0", 0, -50, 2.0, 0, 0, 0, 64},
    {"Gamma2ContrastMinus50At64", 0, -50, 2.0, 0, 64, 64, 128},
    {"Gamma2ContrastMinus50At128", 0, -50, 2.0, 0, 128, 128, 154},
    {"Gamma2ContrastMinus50At255", 0, -50, 2.0, 0, 255, 255, 192},
    {"Gamma2NegativeBaseIsZero", -20, -50, 2.0, 0, 0, 19, 0},
    {"Gamma2ContrastMinus50BrightnessMinus20At20", -20, -50, 2.0, 0, 20, 20, 64},
    // exponent 2: a negative base below lo = 25 still has a power
    {"GammaHalfContrast20At0", 0, 20, 0.5, 0, 0, 0, 4},
    {"GammaHalfContrast20At10", 0, 20, 0.5, 0, 10, 10, 1},
    {"GammaHalfContrast20At19", 0, 20, 0.5, 0, 19, 20, 0},
    // a gamma one step above 1.0 is a power curve, which rounds: 72, not 71
    {"GammaOneStepAboveOneIsPowerCurve", 0, 50, 1.0000000000000002, 0, 100, 100, 72},
    {"InvertIntegerCurve", 20, 0, 1.0, 1, 0, 0, 235},
    {"InvertAnyNonzero", 20, 0, 1.0, 2, 235, 255, 0},
    {"InvertPowerCurve", 0, 0, 2.0, 1, 64, 64, 127},
    // outside the supported range: defined, clamped tables
    {"BrightnessIntMax", INT_MAX, 0, 1.0, 0, 0, 255, 255},
    {"BrightnessIntMin", INT_MIN, 0, 1.0, 0, 0, 255, 0},
    {"BrightnessIntMaxPower", INT_MAX, 0, 2.0, 0, 0, 255, 255},
    {"BrightnessIntMinPowerNaN", INT_MIN, 0, 2.0, 0, 0, 255, 0},
    {"BrightnessIntMaxNegativeContrast", INT_MAX, -50, 1.0, 0, 0, 255, 255},
    {"ContrastIntMinPower", 0, INT_MIN, 3.0, 0, 0, 0, 255},
    {"GammaZeroBelowOne", 0, 0, 0.0, 0, 0, 254, 0},
    {"GammaZeroAtOne", 0, 0, 0.0, 0, 255, 255, 255},
    {"GammaNegativeZero", 0, 0, -0.0, 0, 0, 255, 255},
    {"GammaNegative", 0, 0, -1.0, 0, 0, 255, 255},
    {"GammaNegativeNegativeContrastAt0", 0, -50, -1.0, 0, 0, 0, 255},
    {"GammaNegativeNegativeContrastAt255", 0, -50, -1.0, 0, 255, 255, 192},
    {"GammaNaN", 0, 0, kNaN, 0, 0, 254, 0},
    {"GammaTinyOverflowsExponent", 0, 0, 1e-310, 0, 0, 254, 0},
};

INSTANTIATE_TEST_SUITE_P(InitLUT, ToneTableTest, ::testing::ValuesIn(kToneCases),
                         [](const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

TEST(ToneTableTest, DefaultsGiveTheIdentityAndInvertOneItsMirror)
{
    CExpcorrFilter filter;
    CExpcorrFilterTestAccess access(filter);
    const std::vector<unsigned char> identity = access.InitLUT(0, 0, 1.0, 0);
    const std::vector<unsigned char> inverted = access.InitLUT(0, 0, 1.0, 1);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(identity[i], i);
        EXPECT_EQ(inverted[i], 255 - i);
    }
}

TEST(ToneTableTest, ContrastBeyond100GivesAFallingCurve)
{
    CExpcorrFilter filter;
    CExpcorrFilterTestAccess access(filter);
    // lo = 153, hi = 103: (i - 153) * 255 / -50
    const std::vector<unsigned char> table = access.InitLUT(0, 120, 1.0, 0);
    EXPECT_EQ(table[0], 255);
    EXPECT_EQ(table[128], 127);
    EXPECT_EQ(table[255], 0);
}

}  // namespace
