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
    // The ends of the 32-bit range on the integer curve, worked out exactly.
    // Contrast INT_MAX: lo = 2147483647 * 128 / 100 = 2748779068,
    // hi = 255 - 2147483647 * 127 / 100 = -2727303976, hi - lo = -5476083044.
    // Brightness INT_MAX: (i + 2147483647 - 2748779068) * 255 / -5476083044 =
    // 601295421 * 255 / 5476083044 = 28.0000013 at i = 0, 27.9999999 at i = 28.
    {"IntMaxIntMaxHigh", INT_MAX, INT_MAX, 1.0, 0, 0, 27, 28},
    {"IntMaxIntMaxLow", INT_MAX, INT_MAX, 1.0, 0, 28, 255, 27},
    // Brightness INT_MIN: (i - 2147483648 - 2748779068) * 255 / -5476083044 is
    // 228.00000001 at i = 229 and 227.99999 at i = 230.
    {"IntMinIntMaxHigh", INT_MIN, INT_MAX, 1.0, 0, 0, 229, 228},
    {"IntMinIntMaxLow", INT_MIN, INT_MAX, 1.0, 0, 230, 255, 227},
    // Contrast INT_MIN: lo = 2147483648 * 128 / 100 = 2748779069,
    // hi = 255 - 2147483648 * 127 / 100 = -2727303977, hi - lo = -5476083046.
    // Brightness INT_MAX: lo + (i + 2147483647) * -5476083046 / 255 is about
    // lo - 4.6e16, so 0 everywhere (the product itself exceeds 2^63).
    {"IntMaxIntMin", INT_MAX, INT_MIN, 1.0, 0, 0, 255, 0},
    // Brightness INT_MIN: (i - 2147483648) * -5476083046 / 255 is about +4.6e16.
    {"IntMinIntMin", INT_MIN, INT_MIN, 1.0, 0, 0, 255, 255},
    // Brightness 0: 128 * -5476083046 / 255 = -2748778940.7, truncated to
    // -2748778940; lo plus that is 129. At 127 it is 21474963, far above 255.
    {"ZeroIntMinHigh", 0, INT_MIN, 1.0, 0, 0, 127, 255},
    {"ZeroIntMinAt128", 0, INT_MIN, 1.0, 0, 128, 128, 129},
    {"ZeroIntMinLow", 0, INT_MIN, 1.0, 0, 129, 255, 0},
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
