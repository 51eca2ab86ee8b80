// CExpcorrFilter: construction, destruction and Create, which turns the
// parameter record into the tables that Apply runs over the bands.
#include "ExpcorrFilter.h"

#include <algorithm>
#include <cstring>

#include "ShadowHighlightTable.h"
#include "Win32Platform.h"

namespace {

const std::size_t kShadowHighlightTableBytes = 256 * 256;

}  // namespace

CExpcorrFilter::CExpcorrFilter()
    : m_imageInfo(),
      m_filterInfo(),
      m_rowCount(0),
      m_usePreLUT(0),
      m_useLUT(0),
      m_useShadowHighlight(0),
      m_useChannelLUT(0),
      m_useChannelShadowHighlight(0),
      m_preLUT(),
      m_LUT(),
      m_channelLUT(),
      m_shadowHighlightTable(nullptr),
      m_rangeWeights(),
      m_sigma(25.0),
      m_kernelSize(9),
      m_weightExponent(3.0),
      m_maxRatio(0.77),
      m_shadowExponent(2),
      m_highlightExponent(2)
{
    m_filterInfo = DefaultFilterInfo();
}

CExpcorrFilter::~CExpcorrFilter()
{
    if (m_shadowHighlightTable) {
        GlobalFree(m_shadowHighlightTable);
    }
}

int CExpcorrFilter::Create(tagECFILTERINFO* filterInfo, tagECIMAGEINFO* imageInfo, int preBrightness, int preContrast)
{
    m_rowCount = 0;
    m_imageInfo = *imageInfo;
    m_filterInfo = *filterInfo;
    const tagECFILTERINFO& info = m_filterInfo;

    m_usePreLUT = (preBrightness != 0 || preContrast != 0) ? 1 : 0;
    if (m_usePreLUT) {
        InitLUT(preBrightness, preContrast, 1.0, 0, m_preLUT);
    }

    m_useChannelLUT = 0;
    m_useChannelShadowHighlight = 0;
    for (int c = 0; c < 3; ++c) {
        // Exact comparison: a gamma one step away from 1.0 is a power curve.
        if (info.channelBrightness[c] != 0 || info.channelContrast[c] != 0 || info.channelGamma[c] != 1.0) {
            m_useChannelLUT = 1;
        }
        if (info.channelShadows[c] != 0 || info.channelHighlights[c] != 0) {
            m_useChannelShadowHighlight = 1;
        }
    }
    // Only invert == 1 asks for the tone stage by itself; InitLUT inverts for
    // any nonzero value once the stage runs for another reason.
    m_useLUT = (info.brightness != 0 || info.contrast != 0 || info.gamma != 1.0 || info.invert == 1 || m_useChannelLUT)
                   ? 1
                   : 0;
    m_useShadowHighlight = (info.shadows != 0 || info.highlights != 0 || m_useChannelShadowHighlight) ? 1 : 0;

    if (m_useLUT) {
        InitLUT(info.brightness, info.contrast, info.gamma, info.invert, m_LUT);
        if (m_useChannelLUT) {
            for (int c = 0; c < 3; ++c) {
                InitLUT(info.channelBrightness[c], info.channelContrast[c], info.channelGamma[c], 0, m_channelLUT[c]);
            }
        }
    }

    // The pre-adjustment sits between the channel tables and the master
    // curve, folded into the master table once per image.
    if (m_usePreLUT) {
        if (m_useLUT) {
            unsigned char composed[256];
            for (int k = 0; k < 256; ++k) {
                composed[k] = m_LUT[m_preLUT[k]];
            }
            std::memcpy(m_LUT, composed, sizeof(m_LUT));
        } else {
            std::memcpy(m_LUT, m_preLUT, sizeof(m_LUT));
            m_useLUT = 1;
        }
    }

    if (!m_useShadowHighlight) {
        return 1;
    }
    BuildRangeWeights(m_sigma, m_weightExponent, m_rangeWeights);
    if (!m_shadowHighlightTable) {
        m_shadowHighlightTable = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, kShadowHighlightTableBytes));
        if (!m_shadowHighlightTable) {
            return -1;
        }
    }

    // The per-channel amounts never act per channel: they only raise the
    // amount applied to the whole pixel.
    std::int32_t shadows = info.shadows;
    std::int32_t highlights = info.highlights;
    if (m_useChannelShadowHighlight) {
        for (int c = 0; c < 3; ++c) {
            shadows = std::max(shadows, info.channelShadows[c]);
            highlights = std::max(highlights, info.channelHighlights[c]);
        }
    }
    const ShadowHighlightTuning tuning = {m_sigma, m_maxRatio, m_shadowExponent, m_highlightExponent};
    BuildShadowHighlightTable(tuning, shadows / 100.0, highlights / 100.0, m_shadowHighlightTable);
    return 1;
}

tagECFILTERINFO* CExpcorrFilter::GetFilterInfo() { return &m_filterInfo; }

tagECIMAGEINFO* CExpcorrFilter::GetImageInfo() { return &m_imageInfo; }
