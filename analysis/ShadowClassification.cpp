// ClassifyShadows: the shadow class of a histogram.
#include "ShadowClassification.h"

namespace {

struct Region {
    std::uint64_t share;    // whole percent of the pixel count, truncated
    std::uint32_t tallest;  // largest count of the region
    int peak;               // lowest level holding the largest count
};

// Sums in 64 bits: 256 counts of up to 2^32 - 1, times 100, stay below 2^47.
Region MeasureRegion(const std::uint32_t* histogram, int first, int last, std::uint64_t pixels)
{
    std::uint64_t sum = 0;
    std::uint32_t tallest = histogram[first];
    int peak = first;
    for (int v = first; v <= last; ++v) {
        sum += histogram[v];
        if (histogram[v] > tallest) {
            tallest = histogram[v];
            peak = v;
        }
    }
    return {sum * 100 / pixels, tallest, peak};
}

// p / q > limit, where q == 0 makes a positive p exceed every limit and
// 0 / 0 exceed none.
bool RatioExceeds(std::uint64_t p, std::uint64_t q, double limit)
{
    if (q == 0) {
        return p > 0;
    }
    return static_cast<double>(p) / static_cast<double>(q) > limit;
}

}  // namespace

int ClassifyShadows(const std::uint32_t* histogram, std::uint32_t width, std::uint32_t rowCount)
{
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * rowCount;
    if (pixels == 0) {
        return 0;  // no shares to take; the derivation never gets here with no pixels
    }

    const Region dark = MeasureRegion(histogram, 0, 84, pixels);
    const Region middle = MeasureRegion(histogram, 85, 170, pixels);
    const Region bright = MeasureRegion(histogram, 171, 255, pixels);
    const std::uint64_t deep = MeasureRegion(histogram, 0, 42, pixels).share;
    const std::uint64_t upper = MeasureRegion(histogram, 43, 84, pixels).share;

    const std::uint64_t d = dark.share;
    const std::uint64_t m = middle.share;
    const std::uint64_t b = bright.share;
    const bool darkPeakLow = dark.peak < 30;

    // Strict comparisons: a tie for the tallest count falls through to the last case.
    if (bright.tallest > dark.tallest && bright.tallest > middle.tallest) {
        if (bright.peak >= 250) {
            if (darkPeakLow && RatioExceeds(d, m, 1.3) && deep > upper) {
                return 3;
            }
            if (darkPeakLow && dark.tallest > middle.tallest && RatioExceeds(d, m, 3.0)) {
                return 2;
            }
            return RatioExceeds(deep, upper, 1.3) ? 1 : 0;
        }
        if (darkPeakLow && (RatioExceeds(d, m, 1.3) || deep > upper)) {
            return 2;
        }
        if (darkPeakLow && dark.tallest > middle.tallest) {
            return 1;
        }
        return RatioExceeds(d, m, 3.0) ? 1 : 0;
    }
    if (dark.tallest > middle.tallest && dark.tallest > bright.tallest) {
        if (deep <= upper) {
            return 0;
        }
        if (RatioExceeds(d, m, 1.3) && darkPeakLow) {
            return 3;
        }
        if (d > m && d > b) {
            return 2;
        }
        return 1;
    }
    if (!RatioExceeds(deep, upper, 1.3)) {
        return 0;
    }
    if (RatioExceeds(d, m, 1.3) || RatioExceeds(b, m, 1.3)) {
        return 1;
    }
    return 0;
}
