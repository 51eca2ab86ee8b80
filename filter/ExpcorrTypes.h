// Records shared by the exposure correction filter, the exposure analysis and
// the script functions: the image description, the parameter record, the band
// position and the pixel format codes. Plain values, copied by value.
#pragma once

#include <cstdint>

#include "AdjustmentExport.h"

// Pixel format codes carried in tagECIMAGEINFO::format. They are the engine's
// ImageFormat values. Bytes are numbered from the pixel's first byte; the
// colour channels 0, 1, 2 of each code:
//   EC_FORMAT_XRGB32 (0): 4 bytes, channels in bytes 1, 2, 3, byte 0 passed through
//   EC_FORMAT_BGRX32 (1): 4 bytes, channels in bytes 2, 1, 0, byte 3 passed through
//   EC_FORMAT_XBGR32 (2): 4 bytes, channels in bytes 3, 2, 1, byte 0 passed through
//   EC_FORMAT_RGB24  (3): 3 bytes, channels in bytes 0, 1, 2 (the scripts' RGB)
//   EC_FORMAT_BGR24  (4): 3 bytes, channels in bytes 2, 1, 0
//   EC_FORMAT_GRAY8  (5): 1 byte, the gray level is channel 0 (the scripts' gray)
enum ECPixelFormat : std::uint32_t {
    EC_FORMAT_XRGB32 = 0,
    EC_FORMAT_BGRX32 = 1,
    EC_FORMAT_XBGR32 = 2,
    EC_FORMAT_RGB24 = 3,
    EC_FORMAT_BGR24 = 4,
    EC_FORMAT_GRAY8 = 5,
};

// Where a band lies in its image. Only EC_STAGE_FIRST is told apart: it
// starts the per-image state over.
enum FilterStage {
    EC_STAGE_FIRST = 0,
    EC_STAGE_MIDDLE = 1,
    EC_STAGE_LAST = 2,
};

struct KIV_ADJUSTMENT_API tagECIMAGEINFO {
    std::uint32_t format;  // ECPixelFormat code
    std::uint32_t width;   // pixels per row
    std::uint32_t height;  // rows of the whole image (stored, never read)
    std::uint32_t stride;  // bytes from one row's start to the next

    // Defaulted, so the record stays a plain aggregate that copies without
    // the warning an assignment operator alone would bring.
    tagECIMAGEINFO() = default;
    tagECIMAGEINFO(const tagECIMAGEINFO&) = default;
    tagECIMAGEINFO& operator=(const tagECIMAGEINFO& other);
};

// The exposure parameter record. Defaults (no correction): every field 0
// except gamma and channelGamma, which are 1.0. A record that is only
// cleared to zero has gamma 0.0 and therefore requests a power curve.
struct KIV_ADJUSTMENT_API tagECFILTERINFO {
    std::int32_t brightness;
    std::int32_t channelBrightness[3];
    std::int32_t contrast;
    std::int32_t channelContrast[3];
    double gamma;
    double channelGamma[3];
    std::int32_t shadows;
    std::int32_t channelShadows[3];
    std::int32_t highlights;
    std::int32_t channelHighlights[3];
    std::int32_t invert;

    tagECFILTERINFO() = default;
    tagECFILTERINFO(const tagECFILTERINFO&) = default;
    tagECFILTERINFO& operator=(const tagECFILTERINFO& other);
};

// The default parameter record: no correction.
inline tagECFILTERINFO DefaultFilterInfo()
{
    tagECFILTERINFO info{};
    info.gamma = 1.0;
    for (double& channelGamma : info.channelGamma) {
        channelGamma = 1.0;
    }
    return info;
}

// Bytes per pixel of a format code, 0 for a code outside 0..5.
inline unsigned ECBytesPerPixel(std::uint32_t format)
{
    switch (format) {
    case EC_FORMAT_XRGB32:
    case EC_FORMAT_BGRX32:
    case EC_FORMAT_XBGR32:
        return 4;
    case EC_FORMAT_RGB24:
    case EC_FORMAT_BGR24:
        return 3;
    case EC_FORMAT_GRAY8:
        return 1;
    default:
        return 0;
    }
}
