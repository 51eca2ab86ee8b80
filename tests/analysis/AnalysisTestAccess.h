// Reaches the private state of CDefineExpcorrParams, so tests can set
// histograms and row counts directly and run the shadow step on its own.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

// Describes `row` as a gray image of one row and counts it; AddData's result.
inline int CountGrayRow(CDefineExpcorrParams& p, const std::vector<unsigned char>& row)
{
    const std::uint32_t width = static_cast<std::uint32_t>(row.size());
    tagECIMAGEINFO info = ImageInfo(EC_FORMAT_GRAY8, width, 1, width);
    p.SetImageInfo(&info);
    return p.AddData(1, row.data(), EC_STAGE_FIRST);
}

// The fields that the analysis never suggests: highlights, invert and the
// per-channel values (the channel gammas `gamma`, the rest 0).
inline void ExpectUnsuggestedFields(const tagECFILTERINFO& r, double gamma)
{
    EXPECT_EQ(r.highlights, 0);
    EXPECT_EQ(r.invert, 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(r.channelBrightness[c], 0);
        EXPECT_EQ(r.channelContrast[c], 0);
        EXPECT_EQ(r.channelGamma[c], gamma);
        EXPECT_EQ(r.channelShadows[c], 0);
        EXPECT_EQ(r.channelHighlights[c], 0);
    }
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
