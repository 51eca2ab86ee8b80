// The two one-dimensional passes of the separable bilateral filter. Both
// take the range weights centred on difference 0 (weights[d] for
// d = -255..255) and the number of taps K; taps of centre x are x - K/2 to
// x + K - 1 - K/2. A pixel whose window would leave the plane is not written.
#pragma once

#include <cstddef>
#include <cstdint>

struct BilateralPassLoops {
    // Every row of `input` into `output` (width x rows, packed); pixels near
    // the left and right edge are copied, all taps are read from the input.
    void (*rowPass)(const unsigned char* input, unsigned char* output, std::size_t width, std::size_t rows,
                    const std::int32_t* weights, std::size_t taps);
    // Rows K/2 .. rows - K + K/2 of `output` from the columns of `work`;
    // the other rows of `output` are left as they are.
    void (*columnPass)(const unsigned char* work, unsigned char* output, std::size_t width, std::size_t rows,
                       const std::int32_t* weights, std::size_t taps);
};

// The reference: one weighted mean per pixel, unsigned 32-bit sums, the
// quotient truncated.
const BilateralPassLoops& PlainBilateralPassLoops();

// The passes for one call with these weights (centred) and taps: a faster
// pair when the processor, the tuning and the switch of FilterPathChoice.h
// allow it, else the plain pair. Both give the same bytes.
const BilateralPassLoops& ChooseBilateralPassLoops(const std::int32_t* weights, std::size_t taps);
