// CDefineExpcorrParams::DefineShadowHighlightParameters: forecasts the tonal
// spread under the suggested brightness, contrast and gamma, sorts it into
// one of four shadow classes and sets the shadow lift from the class.
#include "DefineExpcorrParams.h"

#include "ShadowClassification.h"
#include "TonePrediction.h"

namespace {

// Shadow lift in percent for classes 0 to 3.
const std::int32_t kShadowAmount[4] = {0, 30, 50, 70};

}  // namespace

void CDefineExpcorrParams::DefineShadowHighlightParameters()
{
    // The channel sum is taken in 64 bits: three counts of one level can
    // pass 2^32 even when the image holds fewer than 2^32 pixels.
    std::uint32_t averaged[256];
    for (int v = 0; v < 256; ++v) {
        const std::uint64_t sum = static_cast<std::uint64_t>(m_histogram[0][v]) + m_histogram[1][v] + m_histogram[2][v];
        averaged[v] = static_cast<std::uint32_t>(sum / 3);
    }

    const std::int32_t brightness = m_filterInfo.brightness;
    const std::int32_t contrast = m_filterInfo.contrast;
    const double gamma = m_filterInfo.gamma;
    int shadowClass;
    if (brightness != 0 || contrast != 0 || gamma != 1.0) {
        std::uint32_t predicted[256];
        PredictToneSpread(averaged, brightness, contrast, gamma, predicted);
        shadowClass = ClassifyShadows(predicted, m_imageInfo.width, m_rowCount);
    } else {
        shadowClass = ClassifyShadows(averaged, m_imageInfo.width, m_rowCount);
    }
    m_filterInfo.shadows = kShadowAmount[shadowClass];
}
