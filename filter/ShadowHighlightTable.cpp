// The range weights and the shadow/highlight table. Every formula is
// evaluated in double in the order written: some entries lie within a
// rounding step of an integer, and a reordered or contracted expression
// moves them by one level.
#include "ShadowHighlightTable.h"

#include <cmath>

#include "LevelClamp.h"

void BuildRangeWeights(double sigma, double exponent, std::int32_t* weights)
{
    for (int d = -255; d <= 255; ++d) {
        const double w = 1000.0 / std::sqrt(std::pow(std::fabs(d / sigma), exponent) + 1.0);
        // The weight lies in (0, 1000] for any finite tuning; the cast is safe.
        weights[d + 255] = static_cast<std::int32_t>(w);
    }
}

void BuildShadowHighlightTable(const ShadowHighlightTuning& tuning, double shadowAmount, double highlightAmount,
                               unsigned char* table)
{
    const double sigma = tuning.sigma;
    const double a = tuning.maxRatio;
    const double pS = tuning.shadowExponent;
    const double pH = tuning.highlightExponent;
    const double K = 255.0 / a;
    // The factors that depend on the surround alone, evaluated once per
    // surround with the same operands and operations as in the formula, so
    // that every double is the one the formula gives.
    double shadowTerm[256];
    double highlightTerm[256];
    double cutNumerator[256];
    for (int bi = 0; bi < 256; ++bi) {
        const double b = bi;
        shadowTerm[bi] = std::pow((255.0 - b) / 255.0, pS) * shadowAmount;
        highlightTerm[bi] = std::pow(b / 255.0, pH) * highlightAmount;
        cutNumerator[bi] = 3.0 * sigma * b / 255.0;
    }
    for (int vi = 0; vi < 256; ++vi) {
        const double v = vi;
        const double T = vi <= 25 ? 128.0 + (3.0 * sigma - 128.0) * v / 25.0 : 3.0 * sigma;
        for (int bi = 0; bi < 256; ++bi) {
            const double b = bi;
            double r = v / (T + b);
            if (r > a) {
                r = a;
            }
            double lift = r * K - v;
            if (lift < 0.0) {
                lift = 0.0;
            }
            // K exceeds 255 (a < 1), so K - v never reaches 0.
            double cut = v - (cutNumerator[bi] / (K - v)) * 255.0;
            if (cut < 0.0) {
                cut = 0.0;
            }
            const double y = v + shadowTerm[bi] * lift - highlightTerm[bi] * cut;
            table[vi * 256 + bi] = ClampLevel(y);
        }
    }
}
