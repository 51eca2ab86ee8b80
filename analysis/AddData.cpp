// CDefineExpcorrParams::AddData: counts one band of rows into the histograms,
// optionally through the pre-adjustment curve.
#include "DefineExpcorrParams.h"

#include "FilterPathChoice.h"
#include "HistogramRows.h"
#include "ToneCurve.h"

#if defined(KIV_FILTER_VECTOR_KERNELS)
#include "WideHistogramRows.h"
#endif

namespace {

using histogram_rows::CountColourRows;
using histogram_rows::CountGrayRows;

// Counts the band with the format's own loop; false for a format the
// analysis does not take (XBGR32 and BGR24 among them).
template <typename Level>
bool CountBand(std::uint32_t (*histogram)[256], const tagECIMAGEINFO& info, unsigned long rows,
               const unsigned char* data, Level level)
{
    switch (info.format) {
    case EC_FORMAT_XRGB32:
        CountColourRows<LayoutXRGB32>(histogram, rows, data, info.width, info.stride, level);
        return true;
    case EC_FORMAT_BGRX32:
        CountColourRows<LayoutBGRX32>(histogram, rows, data, info.width, info.stride, level);
        return true;
    case EC_FORMAT_RGB24:
        CountColourRows<LayoutRGB24>(histogram, rows, data, info.width, info.stride, level);
        return true;
    case EC_FORMAT_GRAY8:
        CountGrayRows(histogram[0], rows, data, info.width, info.stride, level);
        return true;
    default:
        return false;
    }
}

// The reference loops, each value through `table` when it is not null.
bool CountBandByByte(std::uint32_t (*histogram)[256], const tagECIMAGEINFO& info, unsigned long rows,
                     const unsigned char* data, const unsigned char* table)
{
    return table != nullptr ? CountBand(histogram, info, rows, data, histogram_rows::TableLevel{table})
                            : CountBand(histogram, info, rows, data, histogram_rows::DirectLevel());
}

}  // namespace

int CDefineExpcorrParams::AddData(unsigned long rows, const unsigned char* data, FilterStage stage)
{
    // The reset comes before the format test, so a first band of a format
    // that is refused still leaves a clean object behind.
    if (stage == EC_STAGE_FIRST) {
        SetToDefault();
    }

    const bool mapped = m_preBrightness != 0 || m_preContrast != 0;
    unsigned char table[256];
    if (mapped) {
        BuildIntegerToneCurve(m_preBrightness, m_preContrast, table);
    }
    const unsigned char* const level = mapped ? table : nullptr;
    // The byte-at-a-time loops are the reference, the path the plain switch
    // forces and the only one of the builds without the filter's faster loops.
#if defined(KIV_FILTER_VECTOR_KERNELS)
    const bool counted = PlainFilterPathForced()
                             ? CountBandByByte(m_histogram, m_imageInfo, rows, data, level)
                             : histogram_rows::CountBandWide(m_histogram, m_imageInfo, rows, data, level);
#else
    const bool counted = CountBandByByte(m_histogram, m_imageInfo, rows, data, level);
#endif
    if (!counted) {
        return 0;
    }

    // Gray has one channel; its copies keep the three histograms equal for
    // the derivation, even after a band of no rows.
    if (m_imageInfo.format == EC_FORMAT_GRAY8) {
        for (int v = 0; v < 256; ++v) {
            m_histogram[1][v] = m_histogram[0][v];
            m_histogram[2][v] = m_histogram[0][v];
        }
    }

    m_rowCount += static_cast<std::uint32_t>(rows);
    return 1;
}
