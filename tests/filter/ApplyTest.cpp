// Apply: the plain copy, the tone stage of each format, the shadow/highlight
// stage, the bytes never touched, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "EngineTesting.h"
#include "ExpcorrFilterTestAccess.h"
#include "FilterTestSupport.h"

namespace {

// Converting -1 gives the largest unsigned long whether the type has 32 or 64 bits, so it cannot
// be mistaken for the row count of a band in these tests.
const unsigned long kFailed = static_cast<unsigned long>(-1);
const unsigned char kUntouched = 0xEE;

// Describes where each logical channel sits inside a pixel, so one test body can serve every
// layout. With BGRX32, channel 0 of pixel 2 is at byte 2 * 4 + 2 = 10 of its row.
struct FormatInfo {
    std::uint32_t code;
    unsigned bytesPerPixel;
    int channel[3];   // byte of channels 0, 1, 2 (-1: not present)
    int passThrough;  // -1: none
};

const FormatInfo kFormats[] = {
    {EC_FORMAT_XRGB32, 4, {1, 2, 3}, 0},   {EC_FORMAT_BGRX32, 4, {2, 1, 0}, 3},
    {EC_FORMAT_XBGR32, 4, {3, 2, 1}, 0},  // the choice documented in ExpcorrTypes.h
    {EC_FORMAT_RGB24, 3, {0, 1, 2}, -1},   {EC_FORMAT_BGR24, 3, {2, 1, 0}, -1},
    {EC_FORMAT_GRAY8, 1, {0, -1, -1}, -1},
};

// Test names must be unique and may not hold punctuation, which the numeric format code satisfies.
std::string FormatName(const ::testing::TestParamInfo<FormatInfo>& info)
{
    return "Code" + std::to_string(info.param.code);
}

// A band with rows padded by `padding` bytes, and a destination prefilled
// with kUntouched so that unwritten bytes show.
struct Band {
    // Members are initialized in declaration order, and both buffers take their size from stride
    // and rows, so these must stay declared ahead of the vectors.
    std::uint32_t width;
    std::uint32_t stride;
    unsigned long rows;
    std::vector<unsigned char> source;
    std::vector<unsigned char> destination;

    // Width 13 at 3 bytes per pixel with 5 bytes of padding gives a stride of 44, and 4 rows make
    // 176 bytes. The seed makes the content repeatable: the plane failure test builds two bands
    // from equal arguments and compares their results.
    Band(std::uint32_t w, unsigned bytesPerPixel, unsigned padding, unsigned long n, std::uint32_t seed)
        : width(w),
          stride(w * bytesPerPixel + padding),
          rows(n),
          source(RandomBytes(stride * n, seed)),
          destination(stride * n, kUntouched)
    {
    }
    unsigned char& src(unsigned long y, std::size_t offset) { return source[y * stride + offset]; }
    unsigned char dst(unsigned long y, std::size_t offset) const { return destination[y * stride + offset]; }
};

// Keeps one filter alive so that a test can call Apply several times on it. The access object
// refers to the filter and therefore has to be declared after it.
struct FilterRun {
    CExpcorrFilter filter;
    CExpcorrFilterTestAccess access{filter};
    int created = 0;

    // The record copy and the image description die with this constructor, so later Apply calls
    // work from what Create stored. The outcome is kept in a member because a fatal assertion
    // cannot be used in a constructor.
    FilterRun(const DefaultRecord& record, std::uint32_t format, const Band& band)
    {
        tagECFILTERINFO info{};
        info = record.info;
        // The height of 1000 differs from the bands' row counts on purpose of the interface: Apply
        // takes the number of rows from its own argument.
        Image image(format, band.width, 1000, band.stride);
        created = filter.Create(&info, &image.info, 0, 0);
    }
    // The default stage restarts the filter's row count; tests that feed a sequence of bands pass
    // the stage themselves.
    unsigned long Apply(Band& band, FilterStage stage = EC_STAGE_FIRST)
    {
        return filter.Apply(band.rows, band.source.data(), stage, band.destination.data());
    }
};

unsigned char Clamp(int v) { return static_cast<unsigned char>(std::min(255, std::max(0, v))); }

class ApplyFormatTest : public ::testing::TestWithParam<FormatInfo> {};

TEST_P(ApplyFormatTest, ToneStageMapsEachChannelThroughItsTableThenTheMaster)
{
    const FormatInfo& f = GetParam();
    Band band(13, f.bytesPerPixel, 5, 4, 7 + f.code);
    // In RGB24 this byte is channel 0: 250 + 10 is held at 255, then the master gives 250. A
    // single clamp of the sum would give 255. In XRGB32 and XBGR32 the byte is passed through and
    // stays 250.
    band.src(0, 0) = 250;  // channel then master: min(250 + b, 255) - 5, not min(245 + b, 255)
    DefaultRecord record;
    record.info.brightness = -5;
    const int channelBrightness[3] = {10, 20, 30};
    for (int c = 0; c < 3; ++c) {
        record.info.channelBrightness[c] = channelBrightness[c];
    }
    FilterRun run(record, f.code, band);
    ASSERT_EQ(run.Apply(band), band.rows);
    for (unsigned long y = 0; y < band.rows; ++y) {
        for (std::uint32_t x = 0; x < band.width; ++x) {
            const std::size_t p = x * f.bytesPerPixel;
            if (f.code == EC_FORMAT_GRAY8) {
                // gray never uses the channel tables
                EXPECT_EQ(band.dst(y, p), Clamp(band.src(y, p) - 5));
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const std::size_t b = p + f.channel[c];
                // The inner clamp stands for the channel table and the outer one for the master
                // table. Merging them would hide the loss at 255 that the two-step lookup causes.
                EXPECT_EQ(band.dst(y, b), Clamp(Clamp(band.src(y, b) + channelBrightness[c]) - 5))
                    << "row " << y << " pixel " << x << " channel " << c;
            }
            if (f.passThrough >= 0) {
                EXPECT_EQ(band.dst(y, p + f.passThrough), band.src(y, p + f.passThrough));
            }
        }
        // The tone stage writes pixels, not whole rows: for a 3-byte format the pixels end at byte
        // 39 and bytes 39 to 43 must keep the marker. This differs from the plain copy, which
        // carries padding along.
        for (std::size_t b = band.width * f.bytesPerPixel; b < band.stride; ++b) {
            EXPECT_EQ(band.dst(y, b), kUntouched) << "padding of row " << y;
        }
    }
}

TEST_P(ApplyFormatTest, Shadows30OnLevel64GivesLevel78AndLeavesOtherBytes)
{
    const FormatInfo& f = GetParam();
    Band band(12, f.bytesPerPixel, 3, 12, 40 + f.code);
    for (unsigned long y = 0; y < band.rows; ++y) {
        for (std::uint32_t x = 0; x < band.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                if (f.channel[c] >= 0) {
                    // Setting every colour byte to 64 makes the plane uniform, so smoothing leaves
                    // the surround at 64 and a single table entry, value 64 with surround 64,
                    // decides all pixels.
                    band.src(y, x * f.bytesPerPixel + f.channel[c]) = 64;
                }
            }
        }
    }
    DefaultRecord record;
    record.info.shadows = 30;
    FilterRun run(record, f.code, band);
    ASSERT_EQ(run.Apply(band), band.rows);
    for (unsigned long y = 0; y < band.rows; ++y) {
        for (std::size_t b = 0; b < band.stride; ++b) {
            // The width test has to come first. In RGB24 the padding starts at byte 36, and 36 % 3
            // = 0 would otherwise pass for channel 0. Absent channels are -1 and can never match a
            // remainder.
            const bool colour =
                b < band.width * f.bytesPerPixel &&
                std::find(f.channel, f.channel + 3, static_cast<int>(b % f.bytesPerPixel)) != f.channel + 3;
            // The plain copy brought over padding and passed-through bytes;
            // the shadow/highlight stage changed only the colour bytes.
            EXPECT_EQ(band.dst(y, b), colour ? 78 : band.src(y, b)) << "row " << y << " byte " << b;
        }
    }
}

TEST_P(ApplyFormatTest, BlackPixelsStayBlack)
{
    const FormatInfo& f = GetParam();
    Band band(21, f.bytesPerPixel, 0, 15, 90 + f.code);
    for (unsigned long y = 0; y < band.rows; ++y) {
        // Every third pixel is black while its neighbours stay random, so black pixels generally
        // get a surround above 0. A pixel of value 0 has no channel ratios to scale and must stay
        // 0 whatever its surround.
        for (std::uint32_t x = 0; x < band.width; x += 3) {
            for (int c = 0; c < 3; ++c) {
                if (f.channel[c] >= 0) {
                    band.src(y, x * f.bytesPerPixel + f.channel[c]) = 0;
                }
            }
        }
    }
    DefaultRecord record;
    // Both amounts are set, so neither brightening shadows nor darkening highlights may move
    // black. With 21 columns and 15 rows the band is large enough for both smoothing passes.
    record.info.shadows = 70;
    record.info.highlights = 20;
    FilterRun run(record, f.code, band);
    ASSERT_EQ(run.Apply(band), band.rows);
    for (unsigned long y = 0; y < band.rows; ++y) {
        for (std::uint32_t x = 0; x < band.width; x += 3) {
            for (int c = 0; c < 3; ++c) {
                if (f.channel[c] >= 0) {
                    EXPECT_EQ(band.dst(y, x * f.bytesPerPixel + f.channel[c]), 0);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Apply, ApplyFormatTest, ::testing::ValuesIn(kFormats), FormatName);

// The parameter is a raw format code, including ones outside the table above. With a default
// record no stage runs that must know the pixel layout, so the copy succeeds where format 6 fails
// once a stage is on.
class ApplyDefaultRecordTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ApplyDefaultRecordTest, CopiesWholeRowsOfAnyFormatCode)
{
    Band band(5, 4, 7, 3, GetParam());
    // The stride is 5 * 4 + 7 = 27, so 3 rows take 81 bytes. The 16 extra bytes behind them reveal
    // a copy that runs too far.
    band.destination.resize(band.destination.size() + 16, kUntouched);
    DefaultRecord record;
    FilterRun run(record, GetParam(), band);
    ASSERT_EQ(run.Apply(band), band.rows);
    const std::size_t copied = band.rows * band.stride;
    // The comparison spans the entire source, padding included, because the copy works on stride
    // and not on pixel width.
    EXPECT_TRUE(std::equal(band.source.begin(), band.source.end(), band.destination.begin()));
    EXPECT_TRUE(std::all_of(band.destination.begin() + copied, band.destination.end(),
                            [](unsigned char b) { return b == kUntouched; }));
}

INSTANTIATE_TEST_SUITE_P(Apply, ApplyDefaultRecordTest, ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 0xFFFFFFFFu));

TEST(ApplyTest, OnlyConstructedFilterCopies)
{
    CExpcorrFilter filter;
    std::vector<unsigned char> source = RandomBytes(64, 3);
    std::vector<unsigned char> destination(64, kUntouched);
    // Nothing was created: the image description is all zero, stride 0.
    EXPECT_EQ(filter.Apply(4, source.data(), EC_STAGE_FIRST, destination.data()), 4u);
    EXPECT_TRUE(std::all_of(destination.begin(), destination.end(), [](unsigned char b) { return b == kUntouched; }));
}

TEST(ApplyTest, GrayBrightnessAddsAndLeavesPadding)
{
    Band band(10, 1, 6, 3, 11);
    // A sum past the top: 250 + 10 = 260 has to end at 255 and not wrap to 4.
    band.src(0, 0) = 250;
    DefaultRecord record;
    record.info.brightness = 10;
    FilterRun run(record, EC_FORMAT_GRAY8, band);
    ASSERT_EQ(run.Apply(band), band.rows);
    for (unsigned long y = 0; y < band.rows; ++y) {
        for (std::size_t x = 0; x < band.stride; ++x) {
            EXPECT_EQ(band.dst(y, x), x < band.width ? std::min(band.src(y, x) + 10, 255) : kUntouched);
        }
    }
}

TEST(ApplyTest, GrayWithOnlyChannelValuesIsAnIdentityToneStage)
{
    Band band(10, 1, 2, 3, 12);
    DefaultRecord record;
    record.info.channelContrast[0] = 50;
    record.info.channelGamma[1] = 2.0;
    FilterRun run(record, EC_FORMAT_GRAY8, band);
    // The channel values switch the tone stage on, although gray then looks only at the master
    // table, here an identity. The untouched padding below proves that the tone stage ran, since a
    // plain copy would have filled it.
    ASSERT_EQ(run.access.useLUT(), 1);
    ASSERT_EQ(run.Apply(band), band.rows);
    for (unsigned long y = 0; y < band.rows; ++y) {
        for (std::size_t x = 0; x < band.stride; ++x) {
            EXPECT_EQ(band.dst(y, x), x < band.width ? band.src(y, x) : kUntouched);
        }
    }
}

TEST(ApplyTest, RgbContrastInChannelZeroOnly)
{
    Band band(8, 3, 0, 2, 13);
    band.src(0, 0) = 100;
    band.src(0, 1) = 100;
    DefaultRecord record;
    record.info.brightness = 20;
    record.info.channelContrast[0] = 50;  // 100 -> 71
    FilterRun run(record, EC_FORMAT_RGB24, band);
    ASSERT_EQ(run.Apply(band), band.rows);
    // Channel 0 goes 100 to 71 in its own table and 71 + 20 = 91 in the master. Channel 1 has an
    // identity table, so it shows the master alone: 100 + 20 = 120.
    EXPECT_EQ(band.dst(0, 0), 91);
    EXPECT_EQ(band.dst(0, 1), 120);
    EXPECT_EQ(band.dst(0, 2), std::min(band.src(0, 2) + 20, 255));
}

TEST(ApplyTest, InvertOneMirrorsRgb)
{
    Band band(6, 3, 1, 2, 14);
    DefaultRecord record;
    record.info.invert = 1;
    FilterRun run(record, EC_FORMAT_RGB24, band);
    ASSERT_EQ(run.Apply(band), band.rows);
    // Six pixels of three bytes fill bytes 0 to 17 and the stride is 19, so byte 18 is the
    // padding. Row 1 is checked so that a wrong row offset would show up.
    for (std::size_t b = 0; b < 18; ++b) {
        EXPECT_EQ(band.dst(1, b), 255 - band.src(1, b));
    }
    EXPECT_EQ(band.dst(1, 18), kUntouched);
}

TEST(ApplyTest, RescalingKeepsTheRatiosRoundedToNearest)
{
    Band band(12, 3, 0, 12, 15);
    // All pixels are alike, which keeps the surround equal to the value. The value of (64, 32, 16)
    // is its largest channel, and the other two are scaled by the same factor.
    for (std::size_t i = 0; i < band.source.size(); i += 3) {
        band.source[i] = 64;
        band.source[i + 1] = 32;
        band.source[i + 2] = 16;
    }
    DefaultRecord record;
    record.info.shadows = 30;
    FilterRun run(record, EC_FORMAT_RGB24, band);
    ASSERT_EQ(run.Apply(band), band.rows);
    // value 64, surround 64: new value 78, k = 78 * 4096 / 64 = 4992
    for (std::size_t i = 0; i < band.destination.size(); i += 3) {
        EXPECT_EQ(band.destination[i], 78);
        EXPECT_EQ(band.destination[i + 1], 39);  // (32 * 4992 + 2048) >> 12 = 39.5 truncated
        // The exact ratio gives 16 * 78 / 64 = 19.5. In fixed point (16 * 4992 + 2048) >> 12 is
        // exactly 20, so the half rounds up; without the added 2048 the result would be 19.
        EXPECT_EQ(band.destination[i + 2], 20);
    }
}

// Rows 0..4 at level 40 and the rest at 200, constant along each row: only
// the column pass can change a surround.
Band ColumnStepBand(unsigned long rows)
{
    // One byte per pixel and no padding means that the loop overwrites all the random bytes, so
    // the seed has no effect here.
    Band band(16, 1, 0, rows, 16);
    for (unsigned long y = 0; y < rows; ++y) {
        for (std::uint32_t x = 0; x < band.width; ++x) {
            band.src(y, x) = y < 5 ? 40 : 200;
        }
    }
    return band;
}

TEST(ApplyTest, BandOfNineRowsIsSmoothedAlongRowsOnly)
{
    DefaultRecord record;
    record.info.shadows = 30;
    Band nine = ColumnStepBand(9);
    FilterRun run(record, EC_FORMAT_GRAY8, nine);
    ASSERT_EQ(run.Apply(nine), 9u);
    for (unsigned long y = 0; y < 9; ++y) {
        // Nine rows skip the column pass and constant rows pass the row pass unchanged, so each
        // pixel's surround is its own level. Row 4 is the telling one: a column pass would have
        // mixed in the rows at 200.
        const int v = y < 5 ? 40 : 200;
        EXPECT_EQ(nine.dst(y, 3), run.access.shadowHighlight(v, v)) << y;
    }
    // Ten rows: row 4 is a full window and its surround is pulled toward 200.
    Band ten = ColumnStepBand(10);
    // The window of row 4 covers rows 0 to 8, five at 40 and four at 200. Row 3 would need row -1,
    // so it keeps its own level as surround. The same filter serves both bands because the stride
    // is 16 in each.
    ASSERT_EQ(run.Apply(ten), 10u);
    EXPECT_NE(ten.dst(4, 3), run.access.shadowHighlight(40, 40));
    EXPECT_EQ(ten.dst(3, 3), run.access.shadowHighlight(40, 40));
}

TEST(ApplyTest, NullDestinationReturnsTheRowsAndChangesNothing)
{
    Band band(4, 3, 0, 6, 17);
    DefaultRecord record;
    record.info.shadows = 30;
    FilterRun run(record, EC_FORMAT_RGB24, band);
    ASSERT_EQ(run.Apply(band, EC_STAGE_FIRST), 6u);
    // Taken after a full call, so the planes of that call are not counted. With a null destination
    // the shadow/highlight stage must not even request its planes.
    const unsigned long calls = EngineTesting::GlobalAllocCalls();
    EXPECT_EQ(run.filter.Apply(6, band.source.data(), EC_STAGE_MIDDLE, nullptr), 6u);
    // The count stays at 6 instead of reaching 12: a call without a destination reports its rows
    // but does not add them.
    EXPECT_EQ(run.access.rowCount(), 6u);
    EXPECT_EQ(EngineTesting::GlobalAllocCalls(), calls);
}

TEST(ApplyTest, RowCountRestartsWithTheFirstStage)
{
    Band band(4, 1, 0, 6, 18);
    DefaultRecord record;
    FilterRun run(record, EC_FORMAT_GRAY8, band);
    run.Apply(band, EC_STAGE_FIRST);
    run.Apply(band, EC_STAGE_MIDDLE);
    run.Apply(band, EC_STAGE_LAST);
    // Three calls of 6 rows add up to 18. The last stage does not reset the count; it can still be
    // read after the final band, until a first stage starts again.
    EXPECT_EQ(run.access.rowCount(), 18u);
    run.Apply(band, EC_STAGE_FIRST);
    EXPECT_EQ(run.access.rowCount(), 6u);
}

// The edit decides which stages run, and so how far Apply gets before the unknown layout stops it.
struct UnknownFormatCase {
    const char* name;
    std::function<void(tagECFILTERINFO&)> edit;
    bool plainCopyFirst;  // only the shadow/highlight stage runs
};

class ApplyUnknownFormatTest : public ::testing::TestWithParam<UnknownFormatCase> {};

TEST_P(ApplyUnknownFormatTest, FormatSixFails)
{
    Band band(4, 4, 0, 3, 19);
    DefaultRecord record;
    GetParam().edit(record.info);
    FilterRun run(record, 6, band);
    // Measured after Create, so the shadow/highlight table is in both counts and just the blocks
    // of the failing call could make a difference.
    const long live = EngineTesting::LiveGlobalBlocks();
    EXPECT_EQ(run.Apply(band), kFailed);
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
    if (GetParam().plainCopyFirst) {
        // With no tone stage, the plain copy runs before the format is rejected, so a failed call
        // can still leave a complete copy in the destination. Callers cannot take the failure as
        // proof of an unchanged buffer.
        EXPECT_EQ(band.destination, band.source);
    } else {
        EXPECT_TRUE(std::all_of(band.destination.begin(), band.destination.end(),
                                [](unsigned char b) { return b == kUntouched; }));
    }
}

const UnknownFormatCase kUnknownFormatCases[] = {
    {"ToneStage", [](tagECFILTERINFO& r) { r.brightness = 10; }, false},
    {"ToneAndShadowStages",
     [](tagECFILTERINFO& r) {
         // The gamma turns on the tone stage, which meets the unknown format first. Nothing is
         // copied, although the shadow/highlight stage is requested too.
         r.gamma = 1.2;
         r.shadows = 30;
     },
     false},
    {"ShadowStageOnly", [](tagECFILTERINFO& r) { r.highlights = 30; }, true},
};

INSTANTIATE_TEST_SUITE_P(Apply, ApplyUnknownFormatTest, ::testing::ValuesIn(kUnknownFormatCases),
                         [](const ::testing::TestParamInfo<UnknownFormatCase>& info) { return info.param.name; });

TEST(ApplyTest, AfterAFailedCreateReturnsMinusOneAndTouchesNothing)
{
    Band band(12, 3, 2, 12, 20);
    DefaultRecord record;
    record.info.brightness = 10;
    record.info.shadows = 30;
    // Must be armed before the next line, because Create runs inside the constructor of FilterRun.
    // Its table is the first allocation to follow. Passing 0 afterwards disarms the failure so
    // that it cannot hit a later allocation.
    EngineTesting::FailGlobalAllocAt(1);
    FilterRun run(record, EC_FORMAT_RGB24, band);
    EngineTesting::FailGlobalAllocAt(0);
    ASSERT_EQ(run.created, -1);
    const unsigned long calls = EngineTesting::GlobalAllocCalls();
    EXPECT_EQ(run.Apply(band, EC_STAGE_MIDDLE), kFailed);
    // The failed state takes precedence over the null destination, which on a working filter would
    // return the row count. Even the first stage does not clear it.
    EXPECT_EQ(run.filter.Apply(band.rows, band.source.data(), EC_STAGE_FIRST, nullptr), kFailed);
    EXPECT_EQ(run.access.rowCount(), 0u);
    EXPECT_EQ(EngineTesting::GlobalAllocCalls(), calls);
    EXPECT_TRUE(
        std::all_of(band.destination.begin(), band.destination.end(), [](unsigned char b) { return b == kUntouched; }));
}

// The parameter says which of the call's plane allocations fails, counted from 1.
class ApplyPlaneFailureTest : public ::testing::TestWithParam<unsigned long> {};

// Allocations of one call: the value plane, the surround plane, the work
// plane of the smoothing. Each failure releases every plane and leaves the
// tone stage's output.
TEST_P(ApplyPlaneFailureTest, ReleasesEveryPlaneAndLeavesTheToneStageOutput)
{
    DefaultRecord toneOnly;
    toneOnly.info.brightness = 10;
    DefaultRecord record;
    record.info.brightness = 10;
    record.info.shadows = 30;
    // The reference comes from a filter with the same brightness but no shadows, so it holds
    // exactly what the tone stage writes, marker bytes in the padding included.
    Band expected(20, 3, 4, 12, 21);
    FilterRun toneRun(toneOnly, EC_FORMAT_RGB24, expected);
    ASSERT_EQ(toneRun.Apply(expected), expected.rows);

    Band band(20, 3, 4, 12, 21);
    FilterRun run(record, EC_FORMAT_RGB24, band);
    ASSERT_EQ(run.created, 1);
    // Both counters are read after Create, which has already made the table, so they measure the
    // planes alone.
    const long live = EngineTesting::LiveGlobalBlocks();
    const unsigned long calls = EngineTesting::GlobalAllocCalls();
    EngineTesting::FailGlobalAllocAt(GetParam());
    EXPECT_EQ(run.Apply(band), kFailed);
    EngineTesting::FailGlobalAllocAt(0);
    // A refused request counts as a call too, and none may follow it. With parameter 2 the value
    // plane succeeds and the surround plane fails, giving calls + 2.
    EXPECT_EQ(EngineTesting::GlobalAllocCalls(), calls + GetParam());
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
    EXPECT_EQ(band.destination, expected.destination);

    // The same filter succeeds once memory is there again.
    EXPECT_EQ(run.Apply(band), band.rows);
    // The retry requests all three planes anew, so with parameter 2 the total becomes calls + 5.
    // Planes are not kept between calls, as the unchanged live count shows.
    EXPECT_EQ(EngineTesting::GlobalAllocCalls(), calls + GetParam() + 3);
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
}

INSTANTIATE_TEST_SUITE_P(Apply, ApplyPlaneFailureTest, ::testing::Values(1ul, 2ul, 3ul));

// The copy's size, rows x stride, is worked out in 64 bits and must then fit
// size_t. Which limit a band can pass depends on the target: with a 64-bit
// unsigned long the product itself can overflow 64 bits; with a 32-bit one
// (32-bit builds, Windows) it always fits 64 bits but can pass a 32-bit size_t.
TEST(ApplyTest, CopySizeBeyondTheAddressSpaceFails)
{
    std::uint32_t stride = 0;
    unsigned long rows = 0;
    if (sizeof(std::size_t) < 8) {
        stride = 0x10000u;  // 2^16 rows of 2^16 bytes: 2^32 bytes
        rows = 0x10000ul;
    } else if (sizeof(unsigned long) >= 8) {
        // The product of 2^32 - 1 and 2^63 - 1 is far above 2^64. Unchecked, it would wrap to a
        // smaller size that looks valid.
        stride = 0xFFFFFFFFu;
        rows = ULONG_MAX / 2;
    } else {
        GTEST_SKIP() << "a 32-bit unsigned long rows x stride always fits a 64-bit size_t";
    }
    CExpcorrFilter filter;
    DefaultRecord record;
    // The default record leaves the plain copy as the sole work, so a failure below can come from
    // the size check and not from a stage or an allocation.
    Image image(EC_FORMAT_GRAY8, stride, 1, stride);
    ASSERT_EQ(filter.Create(&record.info, &image.info, 0, 0), 1);
    // One-byte buffers suffice because the size has to be rejected before any memory is read or
    // written.
    unsigned char source = 1;
    unsigned char destination = kUntouched;
    EXPECT_EQ(filter.Apply(rows, &source, EC_STAGE_FIRST, &destination), kFailed);
    EXPECT_EQ(destination, kUntouched);
}

}  // namespace
