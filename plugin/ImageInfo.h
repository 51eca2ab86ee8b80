// The filter's and the analysis's description of an engine bitmap.
#pragma once

#include <cstdint>

#include "BitmapBuffer.h"
#include "ExpcorrTypes.h"

// The module passes the engine's format code on unchanged, so the two
// vocabularies must agree code for code.
static_assert(EC_FORMAT_XRGB32 == static_cast<std::uint32_t>(IF_XRGB32), "XRGB32 codes differ");
static_assert(EC_FORMAT_BGRX32 == static_cast<std::uint32_t>(IF_BGRX32), "BGRX32 codes differ");
static_assert(EC_FORMAT_XBGR32 == static_cast<std::uint32_t>(IF_XBGR32), "XBGR32 codes differ");
static_assert(EC_FORMAT_RGB24 == static_cast<std::uint32_t>(IF_RGB24), "RGB24 codes differ");
static_assert(EC_FORMAT_BGR24 == static_cast<std::uint32_t>(IF_BGR24), "BGR24 codes differ");
static_assert(EC_FORMAT_GRAY8 == static_cast<std::uint32_t>(IF_GRAY8), "GRAY8 codes differ");

// Format, width, height and stride of `bitmap`.
inline tagECIMAGEINFO ImageInfoOf(const BitmapBuffer& bitmap)
{
    tagECIMAGEINFO info{};
    info.format = static_cast<std::uint32_t>(bitmap.GetFormat());
    info.width = bitmap.GetWidth();
    info.height = bitmap.GetHeight();
    info.stride = bitmap.GetStride();
    return info;
}
