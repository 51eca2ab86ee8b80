#include "LevelCounts.h"

#include <cstring>

namespace {

// One loop per layout, chosen once per bitmap.
template <unsigned kBytes, unsigned kRed, unsigned kGreen, unsigned kBlue>
void CountColour(const unsigned char* rows, unsigned width, unsigned height, std::size_t stride, LevelCounts& levels)
{
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* pixel = rows + y * stride;
        for (unsigned x = 0; x < width; ++x, pixel += kBytes) {
            ++levels.counts[0][pixel[kRed]];
            ++levels.counts[1][pixel[kGreen]];
            ++levels.counts[2][pixel[kBlue]];
        }
    }
}

void CountGray(const unsigned char* rows, unsigned width, unsigned height, std::size_t stride, LevelCounts& levels)
{
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* pixel = rows + y * stride;
        for (unsigned x = 0; x < width; ++x) {
            ++levels.counts[0][pixel[x]];
        }
    }
}

}  // namespace

void CountLevels(const BitmapBuffer& bitmap, LevelCounts& levels)
{
    std::memset(&levels, 0, sizeof levels);
    const ImageFormat format = bitmap.GetFormat();
    levels.channels = format == IF_GRAY8 ? 1 : 3;
    const unsigned width = bitmap.GetWidth();
    const unsigned height = bitmap.GetHeight();
    if (width == 0 || height == 0) {
        return;
    }
    const std::size_t stride = bitmap.GetStride();
    const unsigned char* rows = bitmap.Lock(0, height);
    switch (format) {
    case IF_XRGB32:
        CountColour<4, 1, 2, 3>(rows, width, height, stride, levels);
        break;
    case IF_BGRX32:
        CountColour<4, 2, 1, 0>(rows, width, height, stride, levels);
        break;
    case IF_XBGR32:
        CountColour<4, 3, 2, 1>(rows, width, height, stride, levels);
        break;
    case IF_RGB24:
        CountColour<3, 0, 1, 2>(rows, width, height, stride, levels);
        break;
    case IF_BGR24:
        CountColour<3, 2, 1, 0>(rows, width, height, stride, levels);
        break;
    case IF_GRAY8:
        CountGray(rows, width, height, stride, levels);
        break;
    }
    bitmap.Unlock(rows);
}
