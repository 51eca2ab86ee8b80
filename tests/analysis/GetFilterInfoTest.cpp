// GetFilterInfo: the minimum data tests, the black and white point scans and
// the brightness and contrast they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnalysisTestAccess.h"

namespace {

// These tests check how GetFilterInfo turns counted levels into a suggested brightness and
// contrast. Most of them write histograms directly through SetCounted and Access, so each count,
// row number and width is exact; the 800-pixel test instead sends a real row through AddData. A
// suggestion needs at least 800 pixels and 17 occupied levels, and it is withheld when pixels sit
// at both extreme ends of the range. The shadow lift is derived separately, so it can be set while
// brightness and contrast stay 0.
void ExpectOnlyStretch(const tagECFILTERINFO& r, int brightness, int contrast)
{
    EXPECT_EQ(r.brightness, brightness);
    EXPECT_EQ(r.contrast, contrast);
    EXPECT_EQ(r.gamma, 1.0);
    ExpectUnsuggestedFields(r, 1.0);
}

// Histograms of one pixel per row: the pixel count is the total of the counts.
struct DerivationCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    LevelCounts counts;               // in all three channels
    std::vector<ChannelCount> extra;  // in one channel only
    // Expected suggestion; 0 together with contrast 0 stands for no stretch.
    int brightness;
    int contrast;
};

// 800 pixels in the middle of the range: enough pixels and levels, no
// influence on the end scans.
const LevelCounts kBody = LevelRun(100, 20, 40);

// Adds no state of its own; each case builds its analysis object in the test body.
class Derivation : public ::testing::TestWithParam<DerivationCase> {};

// The black scan starts at level 2 and the white scan at 253. A scan passes a level until one
// channel has more than 30 pixels there, or more than 60 in total since the start. In
// BlackTotal61Stops, levels 3 and 4 bring 30 each and the single pixel at 5 makes 61, so black is
// 5. If nothing stops it, the black point is 10, although the body only begins at level 100.
TEST_P(Derivation, FindsBlackAndWhitePoints)
{
    const DerivationCase& dc = GetParam();
    std::uint32_t pixels = 0;
    for (const auto& entry : dc.counts) {
        // Only the shared counts make up the pixel count. The extra counts are left out, so a case
        // can load one channel without moving the 800-pixel test.
        pixels += entry.second;
    }
    CDefineExpcorrParams p;
    SetCounted(p, 1, pixels, dc.counts);
    for (const ChannelCount& cc : dc.extra) {
        // Added to the shared count, not put in its place: BlackCount31InOneChannelStops relies on
        // 30 + 1 = 31 at level 5 of channel 1.
        Access::Histogram(p)[cc.channel][cc.level] += cc.count;
    }
    tagECFILTERINFO out;
    p.GetFilterInfo(&out);
    ExpectOnlyStretch(out, dc.brightness, dc.contrast);
}

// The expected numbers fit brightness = 127.5 - (black + white) / 2 and contrast = 100 * (1 -
// (white - black) / 255), each with 0.5 added and then truncated toward zero. For 10 and 200 that
// is 22.5, giving 23, and 25.49, giving 25. For 10 and 253 brightness is -4, which becomes -3.
// Points 2 and 40 would give 107, and the limit makes it 100.
INSTANTIATE_TEST_SUITE_P(
    Histograms, Derivation,
    ::testing::Values(
        DerivationCase{"Black10White200", kBody + LevelCounts{{200, 31}}, {}, 23, 25},
        DerivationCase{"Black2White60FarBelow245", LevelCounts{{2, 31}, {60, 31}} + LevelRun(20, 20, 40), {}, 97, 77},
        DerivationCase{
            "Black2White40BrightnessLimited", LevelCounts{{2, 31}, {40, 31}} + LevelRun(10, 20, 40), {}, 100, 85},
        DerivationCase{"Black10White253", kBody + LevelCounts{{253, 31}}, {}, -3, 5},
        DerivationCase{"Black2White253", kBody + LevelCounts{{2, 31}, {253, 31}}, {}, 0, 2},
        // White point 3 over black point 2, the rest never scanned or passed over.
        DerivationCase{
            "WhiteOneAboveBlack", LevelCounts{{2, 31}, {3, 31}, {254, 400}, {255, 400}} + LevelRun(4, 17, 3), {}, 0, 0},
        DerivationCase{"WhiteScanReachesBlack", LevelCounts{{0, 400}, {1, 400}} + LevelRun(11, 17, 3), {}, 0, 0},
        DerivationCase{"BothEndsOccupied", kBody + LevelCounts{{200, 31}}, {{0, 0, 1}, {2, 255, 1}}, 0, 0},
        DerivationCase{"BothInnerEndsOccupied", kBody + LevelCounts{{200, 31}}, {{1, 1, 1}, {0, 254, 1}}, 0, 0},
        DerivationCase{"OnlyLowEndOccupied", kBody + LevelCounts{{200, 31}}, {{0, 0, 500}, {1, 1, 500}}, 23, 25},
        DerivationCase{"OnlyHighEndOccupied", kBody + LevelCounts{{200, 31}, {255, 500}}, {}, 23, 25},
        DerivationCase{"Levels2To9Hold5Each", kBody + LevelRun(2, 8, 5) + LevelCounts{{200, 31}}, {}, 23, 25},
        DerivationCase{"BlackCount30Passes", kBody + LevelCounts{{5, 30}, {200, 31}}, {}, 23, 25},
        DerivationCase{"BlackCount31Stops", kBody + LevelCounts{{5, 31}, {200, 31}}, {}, 25, 24},
        DerivationCase{"BlackTotal60Passes", kBody + LevelCounts{{3, 30}, {4, 30}, {200, 31}}, {}, 23, 25},
        DerivationCase{"BlackTotal61Stops", kBody + LevelCounts{{3, 30}, {4, 30}, {5, 1}, {200, 31}}, {}, 25, 24},
        DerivationCase{"BlackCount31InOneChannelStops", kBody + LevelCounts{{5, 30}, {200, 31}}, {{1, 5, 1}}, 25, 24},
        // Totals are kept per channel: 60 in channel 0 and 60 in channel 1 pass.
        DerivationCase{"BlackTotalsPerChannel",
                       kBody + LevelCounts{{200, 31}},
                       {{0, 3, 30}, {0, 4, 30}, {1, 5, 30}, {1, 6, 30}, {2, 7, 30}},
                       23,
                       25},
        DerivationCase{"WhiteCount30Passes", kBody + LevelCounts{{210, 30}, {200, 31}}, {}, 23, 25},
        DerivationCase{"WhiteCount31Stops", kBody + LevelCounts{{210, 31}, {200, 31}}, {}, 18, 22},
        DerivationCase{"WhiteTotal60Passes", kBody + LevelCounts{{220, 30}, {215, 30}, {200, 31}}, {}, 23, 25},
        DerivationCase{"WhiteTotal61Stops", kBody + LevelCounts{{220, 30}, {215, 30}, {212, 1}, {200, 31}}, {}, 17, 21},
        DerivationCase{"WhiteTotalsPerChannel",
                       kBody + LevelCounts{{200, 31}},
                       {{0, 230, 30}, {0, 229, 30}, {1, 220, 30}, {1, 219, 30}, {2, 210, 30}, {2, 205, 30}},
                       23,
                       25},
        DerivationCase{"SixteenLevels", LevelRun(100, 16, 50), {}, 0, 0},
        DerivationCase{"SeventeenLevels", LevelRun(100, 17, 50), {}, 65, 58},
        DerivationCase{"SeventeenthLevelInOneChannel", LevelRun(100, 16, 50), {{2, 116, 50}}, 65, 58}),
    [](const ::testing::TestParamInfo<DerivationCase>& info) { return std::string(info.param.name); });

// 799 and 800 pixels through AddData: 17 levels of 47 pixels, and one more
// pixel at the top level.
TEST(GetFilterInfo, NeedsEightHundredPixels)
{
    for (const std::uint32_t width : {799u, 800u}) {
        std::vector<unsigned char> row;
        for (int level = 100; level <= 116; ++level) {
            row.insert(row.end(), 47, static_cast<unsigned char>(level));
        }
        // Leaves the 799 bytes as they are or appends one 116, so the occupied levels are the same
        // in both runs and only the pixel count differs.
        row.resize(width, 116);
        CDefineExpcorrParams p;
        ASSERT_EQ(CountGrayRow(p, row), 1);
        tagECFILTERINFO out;
        p.GetFilterInfo(&out);
        SCOPED_TRACE(width);
        if (width == 799) {
            // Too few pixels withhold the shadow lift as well, unlike the case of both ends
            // occupied.
            ExpectOnlyStretch(out, 0, 0);
            EXPECT_EQ(out.shadows, 0);
        } else {
            // Black 10 and white 116: 127.5 - 63 = 64.5 gives 65, and 58.4 gives 58.
            ExpectOnlyStretch(out, 65, 58);
        }
    }
}

// The histogram is the same in every geometry and totals 831 per channel, yet 799 pixels still
// give no suggestion. The minimum therefore looks at rows times width, not at the sum of the
// counts.
TEST(GetFilterInfo, PixelCountIsRowsTimesWidth)
{
    const LevelCounts counts = kBody + LevelCounts{{200, 31}};
    struct Geometry {
        std::uint32_t width;
        std::uint32_t rows;
        int brightness;
    };
    // 2^16 x 2^16 pixels would wrap to 0 in 32 bits.
    for (const Geometry g :
         {Geometry{1, 799, 0}, Geometry{799, 1, 0}, Geometry{40, 20, 23}, Geometry{65536, 65536, 23}}) {
        CDefineExpcorrParams p;
        SetCounted(p, g.width, g.rows, counts);
        tagECFILTERINFO out;
        p.GetFilterInfo(&out);
        EXPECT_EQ(out.brightness, g.brightness) << g.width << " x " << g.rows;
    }
}

TEST(GetFilterInfo, BothEndsOccupiedStillDerivesTheShadowLift)
{
    // Averaged: 400 at level 0, the rest in the middle third; the count at
    // 255 averages to 0. Dark and middle shares tie, which gives class 1.
    CDefineExpcorrParams p;
    // The 801 rows match channel 2, which gets one more pixel below. Dark and middle shares are
    // both 400 * 100 / 801, truncated to 49.
    SetCounted(p, 1, 801, LevelCounts{{0, 400}} + LevelRun(100, 20, 20));
    Access::Histogram(p)[2][255] = 1;
    tagECFILTERINFO out;
    p.GetFilterInfo(&out);
    ExpectOnlyStretch(out, 0, 0);
    EXPECT_EQ(out.shadows, 30);
}

// The forecast behind the shadow lift must work on a copy. If it moved the stored counts, a second
// call would scan levels already shifted by the first suggestion.
TEST(GetFilterInfo, RepeatsWithoutChangingTheHistograms)
{
    CDefineExpcorrParams p;
    SetCounted(p, 1, 831, kBody + LevelCounts{{200, 31}});
    tagECFILTERINFO first;
    tagECFILTERINFO second;
    p.GetFilterInfo(&first);
    p.GetFilterInfo(&second);
    EXPECT_EQ(first.brightness, second.brightness);
    EXPECT_EQ(first.contrast, second.contrast);
    EXPECT_EQ(first.shadows, second.shadows);
    EXPECT_EQ(Access::RowCount(p), 831u);
    // Spot checks at the white point and at the start of the body, in two different channels.
    EXPECT_EQ(Access::Histogram(p)[1][200], 31u);
    EXPECT_EQ(Access::Histogram(p)[2][100], 40u);
}

}  // namespace
