/*
 * Builds level counts in which a pixel adds its weight instead of 1. CountWeightedLevels first
 * checks that the weights fit the bitmap, then clears the result, read-locks both bitmaps and runs
 * the loop for the pixel format. The loops walk the two bitmaps row by row, each with its own
 * stride, and pair pixels by position. Both locks end before the function returns.
 */
#include "WeightedLevelCounts.h"

#include <cstring>

#include "PixelFormatLayouts.h"

namespace {

// One loop per layout, chosen once per bitmap; a weight of 0 adds 0, so the
// loops need no test per pixel. 64-bit sums cannot overflow: at most
// 2^32 x 2^32 pixels of weight 255.
template <ImageFormat kFormat>
void CountColour(const unsigned char* rows, std::size_t stride, const unsigned char* weights,
                 std::size_t weightStride, unsigned width, unsigned height, LevelCounts& levels)
{
    constexpr PixelFormatLayout layout = LayoutOf(kFormat);
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* pixel = rows + y * stride;
        const unsigned char* weight = weights + y * weightStride;
        // The pixel pointer moves by 3 or 4 bytes while the weight index moves by 1, as the
        // weights are one byte per pixel.
        for (unsigned x = 0; x < width; ++x, pixel += layout.bytesPerPixel) {
            // A pixel of red 200 and weight 128 adds 128 to counts[0][200]; its green and blue
            // levels get the same 128.
            levels.counts[0][pixel[layout.red]] += weight[x];
            levels.counts[1][pixel[layout.green]] += weight[x];
            levels.counts[2][pixel[layout.blue]] += weight[x];
        }
    }
}

void CountGray(const unsigned char* rows, std::size_t stride, const unsigned char* weights,
               std::size_t weightStride, unsigned width, unsigned height, LevelCounts& levels)
{
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* pixel = rows + y * stride;
        const unsigned char* weight = weights + y * weightStride;
        for (unsigned x = 0; x < width; ++x) {
            levels.counts[0][pixel[x]] += weight[x];
        }
    }
}

}  // namespace

bool CountWeightedLevels(const BitmapBuffer& bitmap, const BitmapBuffer& weights, LevelCounts& levels)
{
    // Tested before the result is cleared, so a refusal leaves the caller's earlier counts in
    // place. The strides may differ; only format and size must fit.
    if (weights.GetFormat() != IF_GRAY8 || weights.GetWidth() != bitmap.GetWidth() ||
        weights.GetHeight() != bitmap.GetHeight()) {
        return false;
    }
    std::memset(&levels, 0, sizeof levels);
    const ImageFormat format = bitmap.GetFormat();
    levels.channels = format == IF_GRAY8 ? 1 : 3;
    const unsigned width = bitmap.GetWidth();
    const unsigned height = bitmap.GetHeight();
    // Two empty bitmaps of equal size count as a success with zero sums.
    if (width == 0 || height == 0) {
        return true;
    }
    const std::size_t stride = bitmap.GetStride();
    const std::size_t weightStride = weights.GetStride();
    const unsigned char* rows = bitmap.Lock(0, height);
    // A gray bitmap may weigh itself; it is locked once.
    const bool self = &weights == &bitmap;
    // A second read Lock on the same bitmap would abort the process, so the rows already locked
    // serve as weights too. Each pixel then counts by its own level: five pixels of level 200 add
    // 1000 to counts[0][200].
    const unsigned char* weightRows = self ? rows : weights.Lock(0, height);
    switch (format) {
    case IF_XRGB32:
        CountColour<IF_XRGB32>(rows, stride, weightRows, weightStride, width, height, levels);
        break;
    case IF_BGRX32:
        CountColour<IF_BGRX32>(rows, stride, weightRows, weightStride, width, height, levels);
        break;
    case IF_XBGR32:
        CountColour<IF_XBGR32>(rows, stride, weightRows, weightStride, width, height, levels);
        break;
    case IF_RGB24:
        CountColour<IF_RGB24>(rows, stride, weightRows, weightStride, width, height, levels);
        break;
    case IF_BGR24:
        CountColour<IF_BGR24>(rows, stride, weightRows, weightStride, width, height, levels);
        break;
    case IF_GRAY8:
        CountGray(rows, stride, weightRows, weightStride, width, height, levels);
        break;
    }
    // With a shared bitmap there is one lock to end, and the Unlock below ends it; a second Unlock
    // would abort.
    if (!self) {
        weights.Unlock(weightRows);
    }
    bitmap.Unlock(rows);
    return true;
}
