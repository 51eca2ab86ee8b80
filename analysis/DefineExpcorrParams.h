// CDefineExpcorrParams: counts an image band by band into per-channel
// histograms and derives a suggested exposure parameter record from them
// (a levels stretch as brightness and contrast, gamma 1.0, a shadow lift).
// Plain data: no heap memory, no pointers held.
#pragma once

#include <cstdint>

#include "AdjustmentExport.h"
#include "ExpcorrTypes.h"

class KIV_ADJUSTMENT_API CDefineExpcorrParams {
public:
    CDefineExpcorrParams();
    ~CDefineExpcorrParams();
    CDefineExpcorrParams& operator=(const CDefineExpcorrParams& other);

    // Stores the description and the pre-adjustment and resets; always 1.
    int Create(tagECIMAGEINFO* imageInfo, int preBrightness, int preContrast);
    // Create() with no pre-adjustment; always 1.
    int SetImageInfo(tagECIMAGEINFO* imageInfo);
    tagECIMAGEINFO* GetImageInfo();

    // Counts a band of `rows` rows; EC_STAGE_FIRST starts over. 1 when the
    // band was counted, 0 for a pixel format the analysis does not take.
    int AddData(unsigned long rows, const unsigned char* data, FilterStage stage);

    // Derives the suggestion and copies the whole record to `filterInfo`.
    void GetFilterInfo(tagECFILTERINFO* filterInfo);

private:
    friend class CDefineExpcorrParamsTestAccess;

    void SetToDefault();
    void DefineGamma();
    void DefineShadowHighlightParameters();

    static const unsigned int c_minImageSize;  // 800 pixels
    static const unsigned int c_minColors;     // 17 occupied levels
    static const unsigned int c_T;             // 10, bound of the black-point scan
    static const unsigned int c_H0;            // 30, most a nearly empty level holds
    static const unsigned int c_Cum0;          // 60, most a scan may pass over

    tagECIMAGEINFO m_imageInfo;
    std::uint32_t m_rowCount;
    std::int32_t m_preContrast;
    std::int32_t m_preBrightness;
    tagECFILTERINFO m_filterInfo;
    std::uint32_t m_histogram[3][256];
};
