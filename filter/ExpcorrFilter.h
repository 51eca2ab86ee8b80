// CExpcorrFilter: applies one exposure parameter record to an image, band by
// band. Create() turns the record into tables once per image (tone tables,
// range weights, the shadow/highlight table); Apply() runs them over a band
// with table lookups and integer arithmetic only.
#pragma once

#include <cstdint>

#include "AdjustmentExport.h"
#include "ExpcorrTypes.h"

class KIV_ADJUSTMENT_API CExpcorrFilter {
public:
    CExpcorrFilter();
    ~CExpcorrFilter();

    // The filter owns its shadow/highlight table, so it is not copied.
    CExpcorrFilter(const CExpcorrFilter&) = delete;
    CExpcorrFilter& operator=(const CExpcorrFilter&) = delete;

    // Copies the record and the image description and builds the tables.
    // 1 on success, -1 when the shadow/highlight table cannot be allocated.
    int Create(tagECFILTERINFO* filterInfo, tagECIMAGEINFO* imageInfo, int preBrightness, int preContrast);

    // Corrects `rows` rows from `source` into `destination` (same geometry,
    // the stride of the image description). Returns `rows`, or the all-ones
    // value (-1) for an unknown format or a failed allocation.
    unsigned long Apply(unsigned long rows, const unsigned char* source, FilterStage stage, unsigned char* destination);

    tagECFILTERINFO* GetFilterInfo();
    tagECIMAGEINFO* GetImageInfo();

private:
    friend class CExpcorrFilterTestAccess;

    // Fills a 256-entry tone table; always returns 0.
    int InitLUT(int brightness, int contrast, double gamma, int invert, unsigned char* table);
    // Smooths the value plane `input` into `output` (width x rows, packed).
    // 0 on success, -1 when the work plane cannot be allocated.
    int BilateralFilterSeparable(const unsigned char* input, unsigned char* output, unsigned long width,
                                 unsigned long rows);

    tagECIMAGEINFO m_imageInfo;
    tagECFILTERINFO m_filterInfo;
    std::uint32_t m_rowCount;
    std::int32_t m_usePreLUT;
    std::int32_t m_useLUT;
    std::int32_t m_useShadowHighlight;
    std::int32_t m_useChannelLUT;
    std::int32_t m_useChannelShadowHighlight;
    unsigned char m_preLUT[256];
    unsigned char m_LUT[256];
    unsigned char m_channelLUT[3][256];
    unsigned char* m_shadowHighlightTable;  // 256 x 256, [value * 256 + surround]
    std::int32_t m_rangeWeights[511];       // weight of difference d at d + 255
    double m_sigma;
    std::uint32_t m_kernelSize;
    double m_weightExponent;
    double m_maxRatio;
    std::int32_t m_shadowExponent;
    std::int32_t m_highlightExponent;
};
