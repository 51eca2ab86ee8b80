// Row loops that count a band of pixels into per-channel histograms. Each
// pixel layout and each value mapping (direct or through a table) is its own
// instantiation, so the pixel loop carries no test beyond its bound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PixelLayouts.h"

namespace histogram_rows {

struct DirectLevel {
    unsigned char operator()(unsigned char value) const { return value; }
};

struct TableLevel {
    const unsigned char* table;  // 256 entries
    unsigned char operator()(unsigned char value) const { return table[value]; }
};

// Layout is one of the colour layouts of PixelLayouts.h.
template <typename Layout, typename Level>
void CountColourRows(std::uint32_t (*histogram)[256], unsigned long rows, const unsigned char* data,
                     std::uint32_t width, std::uint32_t stride, Level level)
{
    std::uint32_t* const h0 = histogram[0];
    std::uint32_t* const h1 = histogram[1];
    std::uint32_t* const h2 = histogram[2];
    for (unsigned long y = 0; y < rows; ++y) {
        // Each row start is computed afresh rather than stepped past the
        // last row, which may end short of a full stride.
        const unsigned char* p = data + static_cast<std::size_t>(y) * stride;
        for (std::uint32_t x = 0; x < width; ++x, p += Layout::bytesPerPixel) {
            ++h0[level(p[Layout::channel0])];
            ++h1[level(p[Layout::channel1])];
            ++h2[level(p[Layout::channel2])];
        }
    }
}

// One byte per pixel, counted into a single histogram.
template <typename Level>
void CountGrayRows(std::uint32_t* histogram, unsigned long rows, const unsigned char* data, std::uint32_t width,
                   std::uint32_t stride, Level level)
{
    for (unsigned long y = 0; y < rows; ++y) {
        const unsigned char* p = data + static_cast<std::size_t>(y) * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            ++histogram[level(p[x])];
        }
    }
}

}  // namespace histogram_rows
