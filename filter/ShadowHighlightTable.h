// Builders of the tables behind the shadow/highlight stage: the range
// weights of the smoothing and the 256 x 256 table that maps a pixel value
// and its surround value to a new value.
#pragma once

#include <cstdint>

// entry d + 255 = 1000 / sqrt(pow(|d / sigma|, exponent) + 1), truncated,
// for d = -255..255.
void BuildRangeWeights(double sigma, double exponent, std::int32_t* weights);

struct ShadowHighlightTuning {
    double sigma;     // range scale; 3 sigma is the shadow threshold
    double maxRatio;  // cap of value / (threshold + surround)
    std::int32_t shadowExponent;
    std::int32_t highlightExponent;
};

// Fills entry [v * 256 + b] for every pixel value v and surround b, with the
// shadow amount S and the highlight amount H (1.0 = full).
void BuildShadowHighlightTable(const ShadowHighlightTuning& tuning, double shadowAmount, double highlightAmount,
                               unsigned char* table);
