// AddData: which bytes each format counts, the pre-adjustment table, the
// stage handling and the gray copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AnalysisTestAccess.h"

namespace {

using Histograms = std::vector<std::vector<std::uint32_t>>;

// Copies the private counters into vectors, so that one EXPECT_EQ compares all 768 of them and a
// stray count at an unexpected level fails too.
Histograms Snapshot(CDefineExpcorrParams& p)
{
    Histograms h(3, std::vector<std::uint32_t>(256));
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            h[c][v] = Access::Histogram(p)[c][v];
        }
    }
    return h;
}

Histograms Empty() { return Histograms(3, std::vector<std::uint32_t>(256, 0)); }

// A band whose pixel bytes all differ (10, 11, ...) and whose row padding
// holds 250, so every counted byte can be told apart from the rest.
std::vector<unsigned char> DistinctBand(unsigned rows, unsigned rowBytes, unsigned stride)
{
    std::vector<unsigned char> band(rows * stride, 250);
    // Wraps after 255, so bytes stay distinct only in small bands. The largest one used here, two
    // rows of nine 4-byte pixels, runs from 10 to 81.
    unsigned char next = 10;
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned i = 0; i < rowBytes; ++i) {
            band[y * stride + i] = next++;
        }
    }
    return band;
}

// A pixel layout and the channel order expected from it. {2, 1, 0} means channel 0 counts the
// third byte; {0, 0, 0} means one gray byte feeds all three channels.
struct FormatCase {
    std::uint32_t format;
    unsigned bytesPerPixel;
    unsigned channelByte[3];  // byte of the pixel that feeds channel 0, 1, 2
    int preBrightness;
};

class AddDataFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AddDataFormat, CountsTheChannelBytesOnly)
{
    const FormatCase& fc = GetParam();
    const unsigned rows = 2;
    // Widths below, at and around the number of counter sets the loops
    // take in turn; the values stay below 216, so brightness 40 shifts them
    // without clamping.
    for (unsigned width : {1u, 3u, 4u, 5u, 7u, 8u, 9u}) {
        // The two extra bytes per row make stride and row width differ, so stepping by the wrong
        // one, or counting padding, changes the histograms.
        const unsigned stride = width * fc.bytesPerPixel + 2;
        const std::vector<unsigned char> band = DistinctBand(rows, width * fc.bytesPerPixel, stride);

        CDefineExpcorrParams p;
        tagECIMAGEINFO info = ImageInfo(fc.format, width, rows, stride);
        p.Create(&info, fc.preBrightness, 0);
        ASSERT_EQ(p.AddData(rows, band.data(), EC_STAGE_FIRST), 1);

        Histograms expected = Empty();
        for (unsigned y = 0; y < rows; ++y) {
            for (unsigned x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const unsigned char value = band[y * stride + x * fc.bytesPerPixel + fc.channelByte[c]];
                    // For BGRX32 at width 1 the rows hold 10..13 and 14..17. Channel 0 takes byte
                    // 2 of each, 12 and 16, which brightness 40 moves to levels 52 and 56.
                    ++expected[c][value + fc.preBrightness];
                }
            }
        }
        EXPECT_EQ(Snapshot(p), expected) << "width " << width;
        EXPECT_EQ(Access::RowCount(p), rows);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AddDataFormat,
    ::testing::Values(FormatCase{EC_FORMAT_XRGB32, 4, {1, 2, 3}, 0}, FormatCase{EC_FORMAT_XRGB32, 4, {1, 2, 3}, 40},
                      FormatCase{EC_FORMAT_BGRX32, 4, {2, 1, 0}, 0}, FormatCase{EC_FORMAT_BGRX32, 4, {2, 1, 0}, 40},
                      FormatCase{EC_FORMAT_RGB24, 3, {0, 1, 2}, 0}, FormatCase{EC_FORMAT_RGB24, 3, {0, 1, 2}, 40},
                      FormatCase{EC_FORMAT_GRAY8, 1, {0, 0, 0}, 0}, FormatCase{EC_FORMAT_GRAY8, 1, {0, 0, 0}, 40}));

// The expected curve is a plain function pointer, so the lambdas that fill it must not capture
// anything.
struct PreAdjustmentCase {
    const char* name;
    int brightness;
    int contrast;
    int (*level)(int v);  // where value v is counted
};

class AddDataPreAdjustment : public ::testing::TestWithParam<PreAdjustmentCase> {};

// The ramp holds each value once, so a level's count is the number of inputs mapped to it. With
// brightness 40, the 41 values 215..255 all land on 255 and levels 0..39 stay empty; with contrast
// 100, levels 0 and 255 get 128 each.
TEST_P(AddDataPreAdjustment, CountsEveryValueAtItsAdjustedLevel)
{
    const PreAdjustmentCase& pc = GetParam();
    unsigned char ramp[256];
    for (int v = 0; v < 256; ++v) {
        ramp[v] = static_cast<unsigned char>(v);
    }
    CDefineExpcorrParams p;
    tagECIMAGEINFO info = ImageInfo(EC_FORMAT_GRAY8, 256, 1, 256);
    p.Create(&info, pc.brightness, pc.contrast);
    ASSERT_EQ(p.AddData(1, ramp, EC_STAGE_FIRST), 1);

    std::vector<std::uint32_t> expected(256, 0);
    for (int v = 0; v < 256; ++v) {
        ++expected[pc.level(v)];
    }
    EXPECT_EQ(Snapshot(p)[0], expected);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Curves, AddDataPreAdjustment,
    ::testing::Values(PreAdjustmentCase{"Brighter40", 40, 0, [](int v) { return v + 40 > 255 ? 255 : v + 40; }},
                      PreAdjustmentCase{"Darker40", -40, 0, [](int v) { return v - 40 < 0 ? 0 : v - 40; }},
                      PreAdjustmentCase{"Contrast100", 0, 100, [](int v) { return v < 128 ? 0 : 255; }},
                      PreAdjustmentCase{"ContrastMinus100", 0, -100, [](int) { return 128; }},
                      PreAdjustmentCase{"ContrastMinus100Brighter", 90, -100, [](int) { return 128; }}),
    [](const ::testing::TestParamInfo<PreAdjustmentCase>& info) { return std::string(info.param.name); });

// Four rows arrive as bands of two, one and one and must add up. Then `b` is sent again as a
// two-row first band, and only its own counts may remain.
TEST(AddData, LaterBandsAddAndAFirstBandStartsOver)
{
    const unsigned char a[4] = {1, 2, 3, 4};
    const unsigned char b[4] = {9, 9, 8, 8};
    CDefineExpcorrParams p;
    tagECIMAGEINFO info = ImageInfo(EC_FORMAT_GRAY8, 2, 4, 2);
    p.SetImageInfo(&info);

    ASSERT_EQ(p.AddData(2, a, EC_STAGE_FIRST), 1);
    ASSERT_EQ(p.AddData(1, b, EC_STAGE_MIDDLE), 1);
    ASSERT_EQ(p.AddData(1, b + 2, EC_STAGE_LAST), 1);
    EXPECT_EQ(Access::RowCount(p), 4u);
    EXPECT_EQ(Access::Histogram(p)[0][1], 1u);
    EXPECT_EQ(Access::Histogram(p)[0][9], 2u);
    EXPECT_EQ(Access::Histogram(p)[0][8], 2u);

    // A non-default value planted here shows that the next first band resets the filter values
    // along with the histograms and the row count.
    Access::FilterInfo(p).contrast = 33;  // as a derivation would leave it
    ASSERT_EQ(p.AddData(2, b, EC_STAGE_FIRST), 1);
    Histograms expected = Empty();
    for (int c = 0; c < 3; ++c) {
        expected[c][9] = 2;
        expected[c][8] = 2;
    }
    EXPECT_EQ(Snapshot(p), expected);
    EXPECT_EQ(Access::RowCount(p), 2u);
    EXPECT_EQ(Access::FilterInfo(p).contrast, 0);
    EXPECT_EQ(Access::FilterInfo(p).gamma, 1.0);
}

// The three histograms are seeded differently to show the direction of the copy: channel 0
// overwrites the other two, even when no row is added.
TEST(AddData, BandOfNoRowsStillCopiesTheGrayChannel)
{
    CDefineExpcorrParams p;
    tagECIMAGEINFO info = ImageInfo(EC_FORMAT_GRAY8, 5, 1, 5);
    p.SetImageInfo(&info);
    Access::RowCount(p) = 6;
    Access::Histogram(p)[0][17] = 4;
    Access::Histogram(p)[1][99] = 1;
    Access::Histogram(p)[2][200] = 2;

    // The stage must not be FIRST, which would clear the seeded counts. With zero rows the null
    // data pointer is not read.
    EXPECT_EQ(p.AddData(0, nullptr, EC_STAGE_MIDDLE), 1);
    const Histograms h = Snapshot(p);
    EXPECT_EQ(h[0][17], 4u);
    EXPECT_EQ(h[1], h[0]);
    EXPECT_EQ(h[2], h[0]);
    EXPECT_EQ(Access::RowCount(p), 6u);
}

// The counterpart for colour: channel 1's seeded count must survive and must not spread to channel
// 0, since the channels are independent.
TEST(AddData, BandOfNoRowsLeavesColourHistogramsAlone)
{
    CDefineExpcorrParams p;
    tagECIMAGEINFO info = ImageInfo(EC_FORMAT_RGB24, 5, 1, 15);
    p.SetImageInfo(&info);
    Access::Histogram(p)[1][99] = 1;
    EXPECT_EQ(p.AddData(0, nullptr, EC_STAGE_LAST), 1);
    EXPECT_EQ(Access::Histogram(p)[0][99], 0u);
    EXPECT_EQ(Access::Histogram(p)[1][99], 1u);
    EXPECT_EQ(Access::RowCount(p), 0u);
}

// Rows are counted by the band's row count, not by pixels seen. A byte read by mistake would
// appear at level 7.
TEST(AddData, WidthZeroCountsRowsButNoPixels)
{
    const unsigned char band[3] = {7, 7, 7};
    for (std::uint32_t format : {EC_FORMAT_XRGB32, EC_FORMAT_RGB24, EC_FORMAT_GRAY8}) {
        CDefineExpcorrParams p;
        tagECIMAGEINFO info = ImageInfo(format, 0, 3, 1);
        p.SetImageInfo(&info);
        EXPECT_EQ(p.AddData(3, band, EC_STAGE_FIRST), 1);
        EXPECT_EQ(Access::RowCount(p), 3u);
        EXPECT_EQ(Snapshot(p), Empty());
    }
}

// Each format starts from a valid gray band, so there are counts to keep or to clear when the
// format is then refused.
TEST(AddData, RefusedFormatsCountNothingButAFirstBandStillResets)
{
    const unsigned char band[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint32_t format : {2u, 4u, 6u, 0xFFFFFFFFu}) {
        CDefineExpcorrParams p;
        tagECIMAGEINFO info = ImageInfo(EC_FORMAT_GRAY8, 2, 2, 4);
        p.SetImageInfo(&info);
        ASSERT_EQ(p.AddData(1, band, EC_STAGE_FIRST), 1);
        // Changes the format in place through the returned pointer, leaving the counts from the
        // gray band as they are.
        p.GetImageInfo()->format = format;
        Access::FilterInfo(p).brightness = 5;

        // A refused middle band returns 0 and leaves everything untouched: one row, the gray copy
        // of value 2 in channel 2, and the planted brightness.
        EXPECT_EQ(p.AddData(2, band, EC_STAGE_MIDDLE), 0);
        EXPECT_EQ(Access::RowCount(p), 1u);
        EXPECT_EQ(Access::Histogram(p)[2][2], 1u);
        EXPECT_EQ(Access::FilterInfo(p).brightness, 5);

        // The reset for a first band comes before the format is refused, so the call returns 0 yet
        // the old counts are gone and the gammas are back at 1.0.
        EXPECT_EQ(p.AddData(2, band, EC_STAGE_FIRST), 0);
        EXPECT_EQ(Access::RowCount(p), 0u);
        EXPECT_EQ(Snapshot(p), Empty());
        EXPECT_EQ(Access::FilterInfo(p).brightness, 0);
        EXPECT_EQ(Access::FilterInfo(p).gamma, 1.0);
        EXPECT_EQ(Access::FilterInfo(p).channelGamma[2], 1.0);
    }
}

}  // namespace
