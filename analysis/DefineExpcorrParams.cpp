// Lifecycle and constants of CDefineExpcorrParams.
#include "DefineExpcorrParams.h"

const unsigned int CDefineExpcorrParams::c_minImageSize = 800;
const unsigned int CDefineExpcorrParams::c_minColors = 17;
const unsigned int CDefineExpcorrParams::c_T = 10;
const unsigned int CDefineExpcorrParams::c_H0 = 30;
const unsigned int CDefineExpcorrParams::c_Cum0 = 60;

// Everything zero, the record's gamma values included: a constructed object
// that was never created hands out an all-zero record.
CDefineExpcorrParams::CDefineExpcorrParams()
    : m_imageInfo(), m_rowCount(0), m_preContrast(0), m_preBrightness(0), m_filterInfo(), m_histogram()
{
}

CDefineExpcorrParams::~CDefineExpcorrParams() {}

// Defined here, not in the header, so that it stays an exported symbol.
CDefineExpcorrParams& CDefineExpcorrParams::operator=(const CDefineExpcorrParams& other) = default;

int CDefineExpcorrParams::Create(tagECIMAGEINFO* imageInfo, int preBrightness, int preContrast)
{
    m_imageInfo = *imageInfo;
    SetToDefault();
    m_preBrightness = preBrightness;
    m_preContrast = preContrast;
    return 1;
}

int CDefineExpcorrParams::SetImageInfo(tagECIMAGEINFO* imageInfo) { return Create(imageInfo, 0, 0); }

tagECIMAGEINFO* CDefineExpcorrParams::GetImageInfo() { return &m_imageInfo; }

void CDefineExpcorrParams::SetToDefault()
{
    m_rowCount = 0;
    m_filterInfo = DefaultFilterInfo();
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            m_histogram[c][v] = 0;
        }
    }
}
