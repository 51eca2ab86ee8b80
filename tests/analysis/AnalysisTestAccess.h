// Reaches the private state of CDefineExpcorrParams, so tests can set
// histograms and row counts directly and run the shadow step on its own.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "DefineExpcorrParams.h"

class CDefineExpcorrParamsTestAccess {
public:
    static std::uint32_t (&Histogram(CDefineExpcorrParams& p))[3][256] { return p.m_histogram; }
    static std::uint32_t& RowCount(CDefineExpcorrParams& p) { return p.m_rowCount; }
    static tagECFILTERINFO& FilterInfo(CDefineExpcorrParams& p) { return p.m_filterInfo; }
    static std::int32_t PreBrightness(const CDefineExpcorrParams& p) { return p.m_preBrightness; }
    static std::int32_t PreContrast(const CDefineExpcorrParams& p) { return p.m_preContrast; }
    static void DefineShadowHighlightParameters(CDefineExpcorrParams& p) { p.DefineShadowHighlightParameters(); }
};

using Access = CDefineExpcorrParamsTestAccess;

// (level, count) entries of one histogram.
using LevelCounts = std::vector<std::pair<int, std::uint32_t>>;

inline tagECIMAGEINFO ImageInfo(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t stride)
{
    return {format, width, height, stride};
}

// An analysis of `rows` rows of width `width` whose three histograms all
// hold `counts`, as if the bands had been counted.
inline void SetCounted(CDefineExpcorrParams& p, std::uint32_t width, std::uint32_t rows, const LevelCounts& counts)
{
    tagECIMAGEINFO info = ImageInfo(EC_FORMAT_RGB24, width, rows, width * 3);
    p.SetImageInfo(&info);
    Access::RowCount(p) = rows;
    for (int c = 0; c < 3; ++c) {
        for (const auto& entry : counts) {
            Access::Histogram(p)[c][entry.first] = entry.second;
        }
    }
}

// `count` pixels at each of the `levels` levels from `first` on.
inline LevelCounts LevelRun(int first, int levels, std::uint32_t count)
{
    LevelCounts run;
    for (int v = first; v < first + levels; ++v) {
        run.emplace_back(v, count);
    }
    return run;
}

inline LevelCounts operator+(LevelCounts a, const LevelCounts& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One channel's count at one level, on top of counts shared by all channels.
struct ChannelCount {
    int channel;
    int level;
    std::uint32_t count;
};
