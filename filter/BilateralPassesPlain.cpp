// Reference passes of the separable bilateral filter: a direct weighted
// mean per pixel. Any faster pass is tested byte for byte against these.
#include <cstring>

#include "BilateralMean.h"
#include "BilateralPasses.h"

namespace {

// Averages along each packed row and copies the pixels whose window would cross a row end. With
// width 20 and taps 9, r is 4: columns 4 to 15 are averaged, 0 to 3 and 16 to 19 copied.
void RowPassPlain(const unsigned char* input, unsigned char* output, std::size_t width, std::size_t rows,
                  const std::int32_t* weights, std::size_t taps)
{
    const std::size_t r = taps / 2;
    for (std::size_t y = 0; y < rows; ++y) {
        const unsigned char* in = input + y * width;
        unsigned char* out = output + y * width;
        // Has to precede the subtraction below: with taps above width, the unsigned width - taps
        // would wrap.
        if (taps >= width) {
            std::memcpy(out, in, width);
            continue;
        }
        const std::size_t last = width - taps + r;  // last centre whose window fits
        std::memcpy(out, in, r);
        for (std::size_t x = r; x <= last; ++x) {
            out[x] = BilateralWeightedMean(in + x - r, 1, taps, in[x], weights);
        }
        std::memcpy(out + last + 1, in + last + 1, width - last - 1);
    }
}

// Rows whose window does not fit are not written, so output must already hold them. work must be a
// separate plane, or smoothed rows would feed later windows.
void ColumnPassPlain(const unsigned char* work, unsigned char* output, std::size_t width, std::size_t rows,
                     const std::int32_t* weights, std::size_t taps)
{
    if (taps >= rows) {
        return;
    }
    const std::size_t r = taps / 2;
    const std::size_t last = rows - taps + r;
    for (std::size_t y = r; y <= last; ++y) {
        const unsigned char* top = work + (y - r) * width;
        const unsigned char* centre = work + y * width;
        unsigned char* out = output + y * width;
        for (std::size_t x = 0; x < width; ++x) {
            out[x] = BilateralWeightedMean(top + x, width, taps, centre[x], weights);
        }
    }
}

// Both functions share one signature, so swapping them would still compile.
const BilateralPassLoops kPlainPasses = {RowPassPlain, ColumnPassPlain};

}  // namespace

const BilateralPassLoops& PlainBilateralPassLoops() { return kPlainPasses; }
