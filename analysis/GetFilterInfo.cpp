// CDefineExpcorrParams::GetFilterInfo and DefineGamma: a levels stretch
// between a black and a white point found at the ends of the occupied range,
// gamma 1.0 and a shadow lift, written into the suggested record and copied out.
#include "DefineExpcorrParams.h"

namespace {

using Histograms = const std::uint32_t (*)[256];

// Limits of the end scans: a level is passed over while no channel holds
// more than maxCount at it and no channel's running total exceeds maxTotal.
struct ScanLimits {
    std::uint32_t maxCount;
    std::uint32_t maxTotal;
};

// One step of an end scan: true when `level` stops it, otherwise its counts
// join the running totals. Only counts up to maxCount are ever added, so
// the totals stay far below 2^32.
bool StopsScan(Histograms histogram, unsigned level, std::uint32_t* totals, ScanLimits limits)
{
    for (int c = 0; c < 3; ++c) {
        if (histogram[c][level] > limits.maxCount) {
            return true;
        }
    }
    bool exceeded = false;
    for (int c = 0; c < 3; ++c) {
        totals[c] += histogram[c][level];
        exceeded = exceeded || totals[c] > limits.maxTotal;
    }
    return exceeded;
}

unsigned CountOccupiedLevels(Histograms histogram)
{
    unsigned occupied = 0;
    for (int v = 0; v < 256; ++v) {
        if ((histogram[0][v] | histogram[1][v] | histogram[2][v]) != 0) {
            ++occupied;
        }
    }
    return occupied;
}

bool LevelsEmpty(Histograms histogram, int first, int second)
{
    for (int c = 0; c < 3; ++c) {
        if (histogram[c][first] != 0 || histogram[c][second] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

void CDefineExpcorrParams::GetFilterInfo(tagECFILTERINFO* filterInfo)
{
    // In 64 bits, so that a product past 2^32 cannot wrap into "too few
    // pixels".
    const std::uint64_t pixels = static_cast<std::uint64_t>(m_rowCount) * m_imageInfo.width;
    if (pixels >= c_minImageSize && CountOccupiedLevels(m_histogram) >= c_minColors) {
        // Levels 0, 1, 254 and 255 are never scanned; when both ends are
        // occupied there is no range to stretch.
        if (LevelsEmpty(m_histogram, 0, 1) || LevelsEmpty(m_histogram, 254, 255)) {
            const ScanLimits limits = {c_H0, c_Cum0};

            std::uint32_t blackTotals[3] = {0, 0, 0};
            unsigned black = 2;
            while (black < c_T && !StopsScan(m_histogram, black, blackTotals, limits)) {
                ++black;
            }

            // No bound of its own: the white scan may run down to the black point.
            std::uint32_t whiteTotals[3] = {0, 0, 0};
            unsigned white = 253;
            while (white > black && !StopsScan(m_histogram, white, whiteTotals, limits)) {
                --white;
            }

            if (white - black >= 2) {
                const int b = static_cast<int>(black);
                const int w = static_cast<int>(white);
                int brightness = (256 - w - b) / 2;
                if (brightness > 100) {
                    brightness = 100;
                } else if (brightness < -100) {
                    brightness = -100;
                }
                m_filterInfo.brightness = brightness;
                m_filterInfo.contrast = static_cast<int>((255 - w + b) * 100 / 255.0 + 0.5);
            }
        }
        DefineGamma();
        DefineShadowHighlightParameters();
    }
    *filterInfo = m_filterInfo;
}

void CDefineExpcorrParams::DefineGamma() { m_filterInfo.gamma = 1.0; }
