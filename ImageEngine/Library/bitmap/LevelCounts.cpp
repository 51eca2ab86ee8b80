/*
 * Counts how often each byte value occurs in each channel of a bitmap. CountLevels clears the
 * result, takes a read lock on all rows and picks the loop for the bitmap's format. The colour
 * loops are instances of one template that differ only in the channel offsets, and gray has a loop
 * of its own. The lock is held until the counting is done.
 */
#include "LevelCounts.h"

#include <cstring>

#include "PixelFormatLayouts.h"

namespace {

// One loop per colour format, chosen once per bitmap.
template <ImageFormat kFormat>
void CountColour(const unsigned char* rows, unsigned width, unsigned height, std::size_t stride, LevelCounts& levels)
{
    // A compile-time constant, so the offsets are fixed in each instance and not looked up per
    // pixel.
    constexpr PixelFormatLayout layout = LayoutOf(kFormat);
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* pixel = rows + y * stride;
        for (unsigned x = 0; x < width; ++x, pixel += layout.bytesPerPixel) {
            // An IF_BGR24 pixel with bytes 10, 20, 30 raises counts[0][30], counts[1][20] and
            // counts[2][10].
            ++levels.counts[0][pixel[layout.red]];
            ++levels.counts[1][pixel[layout.green]];
            ++levels.counts[2][pixel[layout.blue]];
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
    // Clears all three channels, so a gray bitmap leaves the second and third at zero.
    std::memset(&levels, 0, sizeof levels);
    const ImageFormat format = bitmap.GetFormat();
    levels.channels = format == IF_GRAY8 ? 1 : 3;
    const unsigned width = bitmap.GetWidth();
    const unsigned height = bitmap.GetHeight();
    // An empty bitmap returns before any lock is taken, with channels set and zero counts.
    if (width == 0 || height == 0) {
        return;
    }
    const std::size_t stride = bitmap.GetStride();
    const unsigned char* rows = bitmap.Lock(0, height);
    switch (format) {
    case IF_XRGB32:
        CountColour<IF_XRGB32>(rows, width, height, stride, levels);
        break;
    case IF_BGRX32:
        CountColour<IF_BGRX32>(rows, width, height, stride, levels);
        break;
    case IF_XBGR32:
        CountColour<IF_XBGR32>(rows, width, height, stride, levels);
        break;
    case IF_RGB24:
        CountColour<IF_RGB24>(rows, width, height, stride, levels);
        break;
    case IF_BGR24:
        CountColour<IF_BGR24>(rows, width, height, stride, levels);
        break;
    case IF_GRAY8:
        CountGray(rows, width, height, stride, levels);
        break;
    }
    bitmap.Unlock(rows);
}
