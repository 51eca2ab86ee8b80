// CDefineExpcorrParams::AddData: counts one band of rows into the histograms,
// optionally through the pre-adjustment curve.
#include "DefineExpcorrParams.h"

#include "BandCounting.h"
#include "ToneCurve.h"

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
    if (!ChooseBandCountingLoops().countBand(m_histogram, m_imageInfo, rows, data, level)) {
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
