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

CDefineExpcorrParams& CDefineExpcorrParams::operator=(const CDefineExpcorrParams& other)
{
    m_imageInfo = other.m_imageInfo;
    m_rowCount = other.m_rowCount;
    m_preContrast = other.m_preContrast;
    m_preBrightness = other.m_preBrightness;
    m_filterInfo = other.m_filterInfo;
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            m_histogram[c][v] = other.m_histogram[c][v];
        }
    }
    return *this;
}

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
    m_filterInfo = tagECFILTERINFO();
    m_filterInfo.gamma = 1.0;
    for (int c = 0; c < 3; ++c) {
        m_filterInfo.channelGamma[c] = 1.0;
        for (int v = 0; v < 256; ++v) {
            m_histogram[c][v] = 0;
        }
    }
}
