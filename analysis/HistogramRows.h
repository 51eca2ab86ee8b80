// Row loops that count a band of pixels into per-channel histograms. Each
// pixel layout and each value mapping (direct or through a table) is its own
// instantiation, so the pixel loop carries no test beyond its bound. These
// are the reference loops; WideHistogramRows.cpp has the faster ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PixelLayouts.h"

namespace histogram_rows {

// Neighbouring pixels often share a level, and counting both into one
// counter makes each increment wait for the previous one's store: the pixels
// of a band count in turn into kCopies sets of counters, added into the
// histograms at the end of the band.
constexpr unsigned kCopies = 4;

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
    std::uint32_t counts[kCopies][3][256] = {};
    constexpr unsigned bpp = Layout::bytesPerPixel;
    for (unsigned long y = 0; y < rows; ++y) {
        // Each row start is computed afresh rather than stepped past the
        // last row, which may end short of a full stride.
        const unsigned char* p = data + static_cast<std::size_t>(y) * stride;
        std::uint32_t x = 0;
        for (; x + kCopies <= width; x += kCopies, p += kCopies * bpp) {
#pragma GCC unroll 4
            for (unsigned k = 0; k < kCopies; ++k) {
                ++counts[k][0][level(p[k * bpp + Layout::channel0])];
                ++counts[k][1][level(p[k * bpp + Layout::channel1])];
                ++counts[k][2][level(p[k * bpp + Layout::channel2])];
            }
        }
        for (; x < width; ++x, p += bpp) {
            ++counts[0][0][level(p[Layout::channel0])];
            ++counts[0][1][level(p[Layout::channel1])];
            ++counts[0][2][level(p[Layout::channel2])];
        }
    }
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            std::uint32_t sum = 0;
            for (unsigned k = 0; k < kCopies; ++k) {
                sum += counts[k][c][v];
            }
            histogram[c][v] += sum;
        }
    }
}

// One byte per pixel, counted into a single histogram.
template <typename Level>
void CountGrayRows(std::uint32_t* histogram, unsigned long rows, const unsigned char* data, std::uint32_t width,
                   std::uint32_t stride, Level level)
{
    std::uint32_t counts[kCopies][256] = {};
    for (unsigned long y = 0; y < rows; ++y) {
        const unsigned char* p = data + static_cast<std::size_t>(y) * stride;
        std::uint32_t x = 0;
        for (; x + kCopies <= width; x += kCopies) {
#pragma GCC unroll 4
            for (unsigned k = 0; k < kCopies; ++k) {
                ++counts[k][level(p[x + k])];
            }
        }
        for (; x < width; ++x) {
            ++counts[0][level(p[x])];
        }
    }
    for (int v = 0; v < 256; ++v) {
        std::uint32_t sum = 0;
        for (unsigned k = 0; k < kCopies; ++k) {
            sum += counts[k][v];
        }
        histogram[v] += sum;
    }
}

}  // namespace histogram_rows
