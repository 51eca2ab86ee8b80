// The shadow lift: classification of crafted histograms through
// DefineShadowHighlightParameters, and the forecast under the suggested
// curve end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnalysisTestAccess.h"

namespace {

// With a pixel count of 100, each share is the plain sum of its counts.
struct ClassCase {
    const char* name;
    LevelCounts counts;               // in all three channels
    std::vector<ChannelCount> extra;  // replaces the count of one channel
    std::uint32_t pixels;
    int shadows;
};

class Classification : public ::testing::TestWithParam<ClassCase> {};

TEST_P(Classification, SetsTheShadowLift)
{
    const ClassCase& cc = GetParam();
    CDefineExpcorrParams p;
    SetCounted(p, 1, cc.pixels, cc.counts);
    for (const ChannelCount& e : cc.extra) {
        Access::Histogram(p)[e.channel][e.level] = e.count;
    }
    Access::DefineShadowHighlightParameters(p);
    const tagECFILTERINFO& r = Access::FilterInfo(p);
    EXPECT_EQ(r.shadows, cc.shadows);
    EXPECT_EQ(r.highlights, 0);
    EXPECT_EQ(r.brightness, 0);
    EXPECT_EQ(r.contrast, 0);
    EXPECT_EQ(r.gamma, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Classification,
    ::testing::Values(
        // Case 1a: the bright third holds the tallest count, at level 250 or above.
        ClassCase{"1aDarkHeavyDeep", {{29, 20}, {100, 10}, {250, 40}}, {}, 100, 70},
        ClassCase{"1aDarkPeakAt30", {{30, 20}, {100, 10}, {250, 40}}, {}, 100, 30},
        ClassCase{"1aDarkRatioExactly3", {{10, 15}, {50, 15}, {100, 10}, {255, 30}}, {}, 100, 0},
        ClassCase{"1aDarkRatioAbove3", {{10, 15}, {50, 15}, {60, 1}, {100, 10}, {255, 30}}, {}, 100, 50},
        ClassCase{"1aDeepOverUpperExactly1.3", {{35, 13}, {50, 10}, {255, 40}}, {}, 100, 0},
        ClassCase{"1aDeepOverUpper1.4", {{35, 14}, {50, 10}, {255, 40}}, {}, 100, 30},
        ClassCase{"1aNoDarkPixels", {{100, 10}, {255, 40}}, {}, 100, 0},
        ClassCase{"1aOnlyBrightPixels", {{255, 40}}, {}, 100, 0},
        // Case 1b: the same with the bright peak below 250.
        ClassCase{"1bBrightPeakAt249", {{29, 20}, {100, 10}, {249, 40}}, {}, 100, 50},
        ClassCase{"1bPeakShared171And255", {{29, 20}, {100, 10}, {171, 40}, {255, 40}}, {}, 100, 50},
        ClassCase{"1bDeepOverUpper", {{10, 10}, {100, 10}, {200, 40}}, {}, 100, 50},
        ClassCase{"1bDarkOverMiddle", {{10, 10}, {50, 10}, {100, 10}, {200, 40}}, {}, 100, 50},
        ClassCase{"1bDarkPeakTallerThanMiddle", {{10, 10}, {50, 10}, {100, 8}, {110, 8}, {200, 40}}, {}, 100, 30},
        ClassCase{"1bDarkPeakAt30RatioAbove3", {{30, 31}, {100, 10}, {200, 40}}, {}, 100, 30},
        ClassCase{"1bDarkPeakAt30RatioExactly3", {{30, 30}, {100, 10}, {200, 40}}, {}, 100, 0},
        // Case 2: the dark third holds the tallest count.
        ClassCase{"2OnlyUpperShadows", {{50, 40}, {100, 10}}, {}, 100, 0},
        ClassCase{"2DeepEqualsUpper", {{10, 40}, {50, 40}, {100, 10}}, {}, 100, 0},
        ClassCase{"2DarkHeavyLowPeak", {{10, 40}, {100, 10}}, {}, 100, 70},
        ClassCase{"2NoMiddlePixels", {{10, 40}, {200, 10}}, {}, 100, 70},
        ClassCase{"2DarkRatioExactly1.3", {{10, 13}, {100, 5}, {110, 5}}, {}, 100, 50},
        ClassCase{"2DarkRatio1.4", {{10, 14}, {100, 5}, {110, 5}}, {}, 100, 70},
        ClassCase{"2DarkPeakAt30", {{30, 40}, {100, 10}}, {}, 100, 50},
        ClassCase{"2DarkNotAboveMiddle", {{35, 40}, {100, 20}, {110, 20}}, {}, 100, 30},
        // Shares are truncated: 1.9% and 1.0% are both 1.
        ClassCase{"2SharesTruncated", {{10, 19}, {100, 10}}, {}, 1000, 30},
        // Case 3: no third holds the tallest count alone.
        ClassCase{"3TieBrightDark", {{10, 40}, {100, 10}, {255, 40}}, {}, 100, 30},
        ClassCase{"3BrightOneTaller", {{10, 40}, {100, 10}, {255, 41}}, {}, 100, 70},
        ClassCase{"3DarkOneTaller", {{10, 41}, {100, 10}, {255, 40}}, {}, 100, 70},
        ClassCase{"3TieDeepEqualsUpper", {{10, 20}, {50, 20}, {100, 10}, {255, 20}}, {}, 100, 0},
        ClassCase{"3TieMiddleBright", {{10, 5}, {100, 40}, {200, 40}}, {}, 100, 0},
        ClassCase{"3MiddleTallestDarkRatio", {{10, 20}, {20, 20}, {100, 30}}, {}, 100, 30},
        ClassCase{"3MiddleTallestBrightRatio", LevelCounts{{10, 5}, {100, 30}} + LevelRun(200, 6, 8), {}, 100, 30},
        ClassCase{
            "3MiddleTallestBrightRatioExactly1.3", LevelCounts{{10, 5}, {100, 30}} + LevelRun(200, 3, 13), {}, 100, 0},
        ClassCase{"3OnlyMiddlePixels", {{100, 50}}, {}, 100, 0}, ClassCase{"3EmptyHistogram", {}, {}, 100, 0},
        // The channel mean is truncated: (41 + 41 + 40) / 3 = 40 ties with the bright peak.
        ClassCase{"AverageTruncatedIntoTie", {{100, 10}, {255, 40}}, {{0, 10, 41}, {1, 10, 41}, {2, 10, 40}}, 100, 30},
        // Counts 1, 1 and 0 average to 0: no shadow pixels at all.
        ClassCase{"AverageOfOneOneZero", {{100, 10}, {200, 40}}, {{0, 10, 1}, {1, 10, 1}}, 100, 0}),
    [](const ::testing::TestParamInfo<ClassCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (ch == '.') {
                ch = '_';
            }
        }
        return name;
    });

// Counts and shares past 32 bits: 4 * 10^9 pixels, 40% deep shadows and 30%
// middle tones in every channel. Case 2, the dark third the largest: 50.
TEST(ShadowClassification, LargeCountsAreExact)
{
    CDefineExpcorrParams p;
    SetCounted(p, 1, 4000000000u, {{35, 1600000000u}, {100, 1200000000u}});
    Access::DefineShadowHighlightParameters(p);
    EXPECT_EQ(Access::FilterInfo(p).shadows, 50);
}

TEST(ShadowClassification, NoPixelsGiveNoLift)
{
    CDefineExpcorrParams p;
    SetCounted(p, 1, 0, {{10, 40}});
    Access::DefineShadowHighlightParameters(p);
    EXPECT_EQ(Access::FilterInfo(p).shadows, 0);
}

// Contrast 50 sends source levels 0..64 to level 0, which keeps only the
// count of level 64: the 100 deep-shadow pixels of level 20 are gone, and
// level 100 lands on 72. Without the forecast the class would be 3.
TEST(ShadowClassification, ForecastReplacesCounts)
{
    const LevelCounts counts = {{20, 100}, {64, 1}, {100, 10}};
    for (const int contrast : {0, 50}) {
        CDefineExpcorrParams p;
        SetCounted(p, 1, 111, counts);
        Access::FilterInfo(p).contrast = contrast;
        Access::DefineShadowHighlightParameters(p);
        EXPECT_EQ(Access::FilterInfo(p).shadows, contrast == 0 ? 70 : 0) << "contrast " << contrast;
        EXPECT_EQ(Access::FilterInfo(p).contrast, contrast);
    }
}

// End to end on a gray image: black point 10 and white point 200 suggest
// brightness 23 and contrast 25. Under that curve levels 0..9 meet at 0 with
// the 5 pixels of level 9, and level 200 rises to 254, the bright peak.
// Classified as counted (or with the counts of levels 0..9 summed) the
// image would get class 1.
TEST(ShadowClassification, SuggestionUsesTheForecast)
{
    std::vector<unsigned char> row(400, 0);
    row.insert(row.end(), 5, 9);
    for (int level = 100; level <= 116; ++level) {
        row.insert(row.end(), 25, static_cast<unsigned char>(level));
    }
    row.insert(row.end(), 31, 200);
    const std::uint32_t width = static_cast<std::uint32_t>(row.size());
    ASSERT_EQ(width, 861u);

    CDefineExpcorrParams p;
    ASSERT_EQ(CountGrayRow(p, row), 1);
    tagECFILTERINFO out;
    p.GetFilterInfo(&out);
    EXPECT_EQ(out.brightness, 23);
    EXPECT_EQ(out.contrast, 25);
    EXPECT_EQ(out.gamma, 1.0);
    EXPECT_EQ(out.shadows, 0);
    EXPECT_EQ(out.highlights, 0);

    // The same histogram with no suggestion to forecast through.
    Access::FilterInfo(p).brightness = 0;
    Access::FilterInfo(p).contrast = 0;
    Access::DefineShadowHighlightParameters(p);
    EXPECT_EQ(Access::FilterInfo(p).shadows, 30);
}

}  // namespace
