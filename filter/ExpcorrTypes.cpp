// Copy operations of the exported records.
#include "ExpcorrTypes.h"

tagECIMAGEINFO& tagECIMAGEINFO::operator=(const tagECIMAGEINFO& other)
{
    format = other.format;
    width = other.width;
    height = other.height;
    stride = other.stride;
    return *this;
}

tagECFILTERINFO& tagECFILTERINFO::operator=(const tagECFILTERINFO& other)
{
    brightness = other.brightness;
    contrast = other.contrast;
    gamma = other.gamma;
    shadows = other.shadows;
    highlights = other.highlights;
    invert = other.invert;
    for (int c = 0; c < 3; ++c) {
        channelBrightness[c] = other.channelBrightness[c];
        channelContrast[c] = other.channelContrast[c];
        channelGamma[c] = other.channelGamma[c];
        channelShadows[c] = other.channelShadows[c];
        channelHighlights[c] = other.channelHighlights[c];
    }
    return *this;
}
