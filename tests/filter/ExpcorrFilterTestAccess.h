// Reaches the private members of CExpcorrFilter for the filter tests.
#pragma once

#include <cstdint>
#include <vector>

#include "ExpcorrFilter.h"

// Gives the tests a view onto one live filter: it keeps a reference, so the filter must outlive
// it, and each getter reads the filter's state at the time of the call. The table getters return
// pointers to the filter's own tables, not copies.
class CExpcorrFilterTestAccess {
public:
    explicit CExpcorrFilterTestAccess(CExpcorrFilter& filter) : m_filter(filter) {}

    std::vector<unsigned char> InitLUT(int brightness, int contrast, double gamma, int invert)
    {
        // The 0xAB fill makes an entry that InitLUT leaves unwritten read as 171 instead of a
        // plausible 0.
        std::vector<unsigned char> table(256, 0xAB);
        // A nonzero result fails the test but does not stop it, so the table is still returned.
        EXPECT_EQ(m_filter.InitLUT(brightness, contrast, gamma, invert, table.data()), 0);
        return table;
    }
    int Bilateral(const unsigned char* input, unsigned char* output, unsigned long width, unsigned long rows)
    {
        return m_filter.BilateralFilterSeparable(input, output, width, rows);
    }

    std::int32_t usePreLUT() const { return m_filter.m_usePreLUT; }
    std::int32_t useLUT() const { return m_filter.m_useLUT; }
    std::int32_t useShadowHighlight() const { return m_filter.m_useShadowHighlight; }
    std::int32_t useChannelLUT() const { return m_filter.m_useChannelLUT; }
    std::int32_t useChannelShadowHighlight() const { return m_filter.m_useChannelShadowHighlight; }
    std::uint32_t rowCount() const { return m_filter.m_rowCount; }
    const unsigned char* preLUT() const { return m_filter.m_preLUT; }
    const unsigned char* LUT() const { return m_filter.m_LUT; }
    const unsigned char* channelLUT(int c) const { return m_filter.m_channelLUT[c]; }
    const unsigned char* shadowHighlightTable() const { return m_filter.m_shadowHighlightTable; }
    unsigned char shadowHighlight(int value, int surround) const
    {
        // One row of 256 surrounds per value: value 2 with surround 5 reads entry 517.
        return m_filter.m_shadowHighlightTable[value * 256 + surround];
    }
    // The offset makes negative differences valid indices: -255 reads entry 0, 0 reads 255 and 255
    // reads 510.
    std::int32_t rangeWeight(int difference) const { return m_filter.m_rangeWeights[difference + 255]; }
    double sigma() const { return m_filter.m_sigma; }
    std::uint32_t kernelSize() const { return m_filter.m_kernelSize; }
    double weightExponent() const { return m_filter.m_weightExponent; }
    double maxRatio() const { return m_filter.m_maxRatio; }
    std::int32_t shadowExponent() const { return m_filter.m_shadowExponent; }
    std::int32_t highlightExponent() const { return m_filter.m_highlightExponent; }

private:
    CExpcorrFilter& m_filter;
};
