// Shared by the counting tests: the format table, a byte-by-byte count that
// shares no code with the analysis, and AddData over a band plan on either
// path of the counting loops.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "AnalysisTestAccess.h"
#include "FilterPathChoice.h"
#include "ToneCurve.h"

namespace counting {

struct FormatBytes {
    const char* name;
    std::uint32_t format;
    unsigned bytesPerPixel;
    unsigned channelByte[3];  // byte of the pixel that feeds channel 0, 1, 2
};

// Gray counts byte 0 into channel 0, and channels 1 and 2 are its copies.
const FormatBytes kFormats[] = {{"XRGB32", EC_FORMAT_XRGB32, 4, {1, 2, 3}},
                                {"BGRX32", EC_FORMAT_BGRX32, 4, {2, 1, 0}},
                                {"RGB24", EC_FORMAT_RGB24, 3, {0, 1, 2}},
                                {"GRAY8", EC_FORMAT_GRAY8, 1, {0, 0, 0}}};

using Histograms = std::array<std::array<std::uint32_t, 256>, 3>;

struct PreAdjustment {
    int brightness;
    int contrast;
};

// Restores the default choice whatever the test does.
struct PlainPathGuard {
    ~PlainPathGuard() { ForcePlainFilterPath(false); }
};

// One byte at a time, each value through the pre-adjustment table when
// there is one.
inline Histograms NaiveCount(const FormatBytes& f, const unsigned char* data, std::uint32_t width, unsigned long rows,
                             std::uint32_t stride, PreAdjustment pre)
{
    unsigned char level[256];
    for (int v = 0; v < 256; ++v) {
        level[v] = static_cast<unsigned char>(v);
    }
    if (pre.brightness != 0 || pre.contrast != 0) {
        BuildIntegerToneCurve(pre.brightness, pre.contrast, level);
    }
    Histograms h{};
    for (unsigned long y = 0; y < rows; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* pixel = data + y * std::size_t{stride} + x * std::size_t{f.bytesPerPixel};
            for (int c = 0; c < 3; ++c) {
                ++h[c][level[pixel[f.channelByte[c]]]];
            }
        }
    }
    return h;
}

// AddData over the rows in bands of `bandRows`, on the plain or the default
// path; every band must be taken.
inline Histograms Analyse(const FormatBytes& f, const unsigned char* data, std::uint32_t width, unsigned long rows,
                          std::uint32_t stride, PreAdjustment pre, unsigned long bandRows, bool plain)
{
    PlainPathGuard guard;
    ForcePlainFilterPath(plain);
    CDefineExpcorrParams p;
    tagECIMAGEINFO info = ImageInfo(f.format, width, static_cast<std::uint32_t>(rows), stride);
    p.Create(&info, pre.brightness, pre.contrast);
    unsigned long row = 0;
    do {
        const unsigned long n = std::min(bandRows, rows - row);
        EXPECT_EQ(p.AddData(n, data + row * stride, row == 0 ? EC_STAGE_FIRST : EC_STAGE_MIDDLE), 1);
        row += n;
    } while (row < rows);
    EXPECT_EQ(Access::RowCount(p), rows);
    Histograms h{};
    for (int c = 0; c < 3; ++c) {
        std::copy(std::begin(Access::Histogram(p)[c]), std::end(Access::Histogram(p)[c]), h[c].begin());
    }
    return h;
}

}  // namespace counting
