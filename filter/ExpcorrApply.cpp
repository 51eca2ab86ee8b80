// CExpcorrFilter::Apply: one band through the tone stage and the
// shadow/highlight stage. The planes live for one call and are released on
// every exit by their owners.
#include <cstring>

#include "ExpcorrFilter.h"
#include "WorkPlane.h"
#include "ShadowHighlightStage.h"
#include "ToneStage.h"

unsigned long CExpcorrFilter::Apply(unsigned long rows, const unsigned char* source, FilterStage stage,
                                    unsigned char* destination)
{
    const unsigned long failed = static_cast<unsigned long>(-1);

    // A Create that could not allocate the table leaves the shadow/highlight
    // stage requested with no table to read: refuse before touching anything.
    if (m_useShadowHighlight && !m_shadowHighlightTable) {
        return failed;
    }
    if (!destination) {
        return rows;
    }
    m_rowCount =
        stage == EC_STAGE_FIRST ? static_cast<std::uint32_t>(rows) : static_cast<std::uint32_t>(m_rowCount + rows);

    const std::uint32_t format = m_imageInfo.format;
    const std::size_t width = m_imageInfo.width;
    const std::size_t stride = m_imageInfo.stride;

    if (!m_useLUT) {
        // Whole rows, padding included, whatever the format code.
        std::size_t bytes = 0;
        if (!PlaneBytes(stride, rows, &bytes)) {
            return failed;
        }
        std::memcpy(destination, source, bytes);
    } else if (!ChooseToneStageLoops().apply(format, width, stride, rows, source, destination, m_LUT,
                                             m_useChannelLUT ? m_channelLUT : nullptr)) {
        return failed;
    }

    if (!m_useShadowHighlight) {
        return rows;
    }
    WorkPlane values(width, rows);
    if (!values.data()) {
        return failed;
    }
    WorkPlane surround(width, rows);
    if (!surround.data()) {
        return failed;
    }
    // Only reachable with an unknown code when the tone stage did not run:
    // the destination then holds the plain copy.
    const ShadowHighlightStageLoops& loops = ChooseShadowHighlightStageLoops();
    if (!loops.valuePlane(format, width, stride, rows, destination, values.data())) {
        return failed;
    }
    if (BilateralFilterSeparable(values.data(), surround.data(), width, rows) != 0) {
        return failed;
    }
    // The lookup may turn each surround into the pixel's new value in place
    // (the plain path does), so the surround plane is not read afterwards.
    loops.applyNewValues(format, width, stride, rows, values.data(), surround.data(), m_shadowHighlightTable,
                         destination);
    return rows;
}
