// Where the levels of a histogram land under a suggested brightness,
// contrast and gamma: the forecast that the shadow classification works on.
#pragma once

#include <cstdint>

// For each source level v, in rising order, stores source[v] at the level
// that the rounded floating-point curve
//   floor(((v + brightness - lo) / (hi - lo))^(1 / gamma) * 255 + 0.5)
// reaches, with lo = contrast * 128 / 100 and hi = 255 - contrast * 127 / 100
// (hi = lo + 1 when they meet). A store replaces what an earlier level put
// there; levels that nothing reaches stay 0. Negative or NaN positions land
// on 0, positions past the top on 255.
void PredictToneSpread(const std::uint32_t* source, std::int32_t brightness, std::int32_t contrast, double gamma,
                       std::uint32_t* predicted);
