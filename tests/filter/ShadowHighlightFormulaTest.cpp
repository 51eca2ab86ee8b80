// The shadow/highlight table holds, entry for entry, the formula evaluated
// per entry in its written order: the builder evaluates the factors that
// depend on the surround alone once per surround, and must still give every
// double the formula gives.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LevelClamp.h"
#include "ShadowHighlightTable.h"

namespace {

unsigned char Formula(const ShadowHighlightTuning& t, double S, double H, int vi, int bi)
{
    const double v = vi;
    const double b = bi;
    const double K = 255.0 / t.maxRatio;
    const double T = vi <= 25 ? 128.0 + (3.0 * t.sigma - 128.0) * v / 25.0 : 3.0 * t.sigma;
    double r = v / (T + b);
    if (r > t.maxRatio) {
        r = t.maxRatio;
    }
    double lift = r * K - v;
    if (lift < 0.0) {
        lift = 0.0;
    }
    double cut = v - ((3.0 * t.sigma * b / 255.0) / (K - v)) * 255.0;
    if (cut < 0.0) {
        cut = 0.0;
    }
    const double pS = t.shadowExponent;
    const double pH = t.highlightExponent;
    const double y = v + (std::pow((255.0 - b) / 255.0, pS) * S) * lift - (std::pow(b / 255.0, pH) * H) * cut;
    return ClampLevel(y);
}

TEST(ShadowHighlightFormulaTest, EveryEntryIsTheFormulaInItsWrittenOrder)
{
    const ShadowHighlightTuning tunings[] = {{25.0, 0.77, 2, 2}, {17.5, 0.5, 3, 1}};
    const double amounts[][2] = {{0.3, 0.5}, {1.0, 0.0}, {0.0, 1.0}, {0.07, 0.93}, {2.5, -1.3}};
    std::vector<unsigned char> table(256 * 256);
    for (const ShadowHighlightTuning& tuning : tunings) {
        for (const auto& amount : amounts) {
            BuildShadowHighlightTable(tuning, amount[0], amount[1], table.data());
            for (int v = 0; v < 256; ++v) {
                for (int b = 0; b < 256; ++b) {
                    ASSERT_EQ(table[v * 256 + b], Formula(tuning, amount[0], amount[1], v, b))
                        << "value " << v << " surround " << b << " amounts " << amount[0] << ", " << amount[1];
                }
            }
        }
    }
}

}  // namespace
