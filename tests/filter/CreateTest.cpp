// Create: the flags, the pre-adjustment, the range weights, the amounts and
// the shadow/highlight table, and its single allocation per object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "EngineTesting.h"
#include "ExpcorrFilterTestAccess.h"
#include "FilterTestSupport.h"

namespace {

// The doubles right next to 1.0 show that gamma is compared exactly: even the smallest deviation
// turns the tone stage on.
const double kAboveOne = std::nextafter(1.0, 2.0);
const double kBelowOne = std::nextafter(1.0, 0.0);

// Runs Create once on a fresh filter and keeps its result for the test to check. The access object
// is bound to the filter declared before it.
struct CreatedFilter {
    CExpcorrFilter filter;
    CExpcorrFilterTestAccess access{filter};
    int result = 0;

    explicit CreatedFilter(const tagECFILTERINFO& record, int preBrightness = 0, int preContrast = 0)
    {
        // The copy is gone once the constructor ends, so what the tests read afterwards comes from
        // the filter's own state.
        tagECFILTERINFO info{};
        info = record;
        Image image(EC_FORMAT_RGB24, 16, 16, 48);
        result = filter.Create(&info, &image.info, preBrightness, preContrast);
    }
};

TEST(CreateTest, ConstructorSetsTheTuningValues)
{
    CExpcorrFilter filter;
    CExpcorrFilterTestAccess access(filter);
    EXPECT_EQ(access.sigma(), 25.0);
    EXPECT_EQ(access.kernelSize(), 9u);
    EXPECT_EQ(access.weightExponent(), 3.0);
    EXPECT_EQ(access.maxRatio(), 0.77);
    EXPECT_EQ(access.shadowExponent(), 2);
    EXPECT_EQ(access.highlightExponent(), 2);
    EXPECT_EQ(access.shadowHighlightTable(), nullptr);
    // Neutral gamma is 1.0, so a filter that never saw Create must not hold zeros here, unlike the
    // image description, which starts as all zero.
    EXPECT_EQ(filter.GetFilterInfo()->gamma, 1.0);
    EXPECT_EQ(filter.GetFilterInfo()->channelGamma[2], 1.0);
    EXPECT_EQ(filter.GetImageInfo()->width, 0u);
}

// The edit changes a default record, the next two values are Create's pre-adjustment arguments,
// and the last five are the flags expected from them.
struct FlagCase {
    const char* name;
    std::function<void(tagECFILTERINFO&)> edit;
    int preBrightness;
    int preContrast;
    int usePreLUT;
    int useLUT;
    int useShadowHighlight;
    int useChannelLUT;
    int useChannelShadowHighlight;
};

class CreateFlagsTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(CreateFlagsTest, Flags)
{
    const FlagCase& c = GetParam();
    DefaultRecord record;
    c.edit(record.info);
    CreatedFilter created(record.info, c.preBrightness, c.preContrast);
    EXPECT_EQ(created.result, 1);
    EXPECT_EQ(created.access.usePreLUT(), c.usePreLUT);
    EXPECT_EQ(created.access.useLUT(), c.useLUT);
    EXPECT_EQ(created.access.useShadowHighlight(), c.useShadowHighlight);
    EXPECT_EQ(created.access.useChannelLUT(), c.useChannelLUT);
    EXPECT_EQ(created.access.useChannelShadowHighlight(), c.useChannelShadowHighlight);
    // On a fresh filter the table exists exactly when the stage is on. A reused filter may keep a
    // table from an earlier record, so this does not hold for every object.
    EXPECT_EQ(created.access.shadowHighlightTable() != nullptr, c.useShadowHighlight == 1);
}

// A pre-adjustment sets its own flag and the tone flag, since it acts through the master table.
// Per-channel values likewise set both the channel flag and the general one. A fully zeroed record
// is not neutral, because its gammas are 0 and not 1.
const FlagCase kFlagCases[] = {
    {"Default", [](tagECFILTERINFO&) {}, 0, 0, 0, 0, 0, 0, 0},
    {"ZeroedRecordHasGammaZero", [](tagECFILTERINFO& r) { r = tagECFILTERINFO{}; }, 0, 0, 0, 1, 0, 1, 0},
    {"Brightness", [](tagECFILTERINFO& r) { r.brightness = -3; }, 0, 0, 0, 1, 0, 0, 0},
    {"Contrast", [](tagECFILTERINFO& r) { r.contrast = 7; }, 0, 0, 0, 1, 0, 0, 0},
    {"GammaOneStepAbove", [](tagECFILTERINFO& r) { r.gamma = kAboveOne; }, 0, 0, 0, 1, 0, 0, 0},
    {"GammaOneStepBelow", [](tagECFILTERINFO& r) { r.gamma = kBelowOne; }, 0, 0, 0, 1, 0, 0, 0},
    {"InvertOne", [](tagECFILTERINFO& r) { r.invert = 1; }, 0, 0, 0, 1, 0, 0, 0},
    {"InvertTwoAlone", [](tagECFILTERINFO& r) { r.invert = 2; }, 0, 0, 0, 0, 0, 0, 0},
    {"InvertMinusOneAlone", [](tagECFILTERINFO& r) { r.invert = -1; }, 0, 0, 0, 0, 0, 0, 0},
    {"ChannelBrightness", [](tagECFILTERINFO& r) { r.channelBrightness[2] = 5; }, 0, 0, 0, 1, 0, 1, 0},
    {"ChannelContrast", [](tagECFILTERINFO& r) { r.channelContrast[1] = -3; }, 0, 0, 0, 1, 0, 1, 0},
    {"ChannelGammaOneStep", [](tagECFILTERINFO& r) { r.channelGamma[0] = kAboveOne; }, 0, 0, 0, 1, 0, 1, 0},
    {"Shadows", [](tagECFILTERINFO& r) { r.shadows = 30; }, 0, 0, 0, 0, 1, 0, 0},
    {"NegativeHighlights", [](tagECFILTERINFO& r) { r.highlights = -5; }, 0, 0, 0, 0, 1, 0, 0},
    {"ChannelShadows", [](tagECFILTERINFO& r) { r.channelShadows[1] = 40; }, 0, 0, 0, 0, 1, 0, 1},
    {"ChannelHighlights", [](tagECFILTERINFO& r) { r.channelHighlights[2] = 1; }, 0, 0, 0, 0, 1, 0, 1},
    {"PreBrightnessAlone", [](tagECFILTERINFO&) {}, 10, 0, 1, 1, 0, 0, 0},
    {"PreContrastAlone", [](tagECFILTERINFO&) {}, 0, -20, 1, 1, 0, 0, 0},
    {"Everything",
     [](tagECFILTERINFO& r) {
         r.gamma = 1.5;
         r.channelContrast[0] = 10;
         r.highlights = 20;
         r.channelShadows[0] = 10;
     },
     3, 4, 1, 1, 1, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Create, CreateFlagsTest, ::testing::ValuesIn(kFlagCases),
                         [](const ::testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

TEST(CreateTest, DefaultRecordAllocatesNothing)
{
    // Read ahead of the filter's construction, so it covers the constructor as well as Create.
    const unsigned long before = EngineTesting::GlobalAllocCalls();
    DefaultRecord record;
    CreatedFilter created(record.info);
    EXPECT_EQ(created.result, 1);
    EXPECT_EQ(EngineTesting::GlobalAllocCalls(), before);
}

TEST(CreateTest, InvertOtherThanOneInvertsOnceTheToneStageRuns)
{
    DefaultRecord record;
    record.info.brightness = 10;
    // An invert value of 2 does not switch the tone stage on by itself, as the flag cases show;
    // the brightness does that here.
    record.info.invert = 2;
    CreatedFilter created(record.info);
    // Inversion follows the brightness: 0 + 10 = 10 becomes 255 - 10 = 245, and 250 + 10 is held
    // at 255 and becomes 0.
    EXPECT_EQ(created.access.LUT()[0], 245);
    EXPECT_EQ(created.access.LUT()[250], 0);
}

TEST(CreateTest, ChannelTablesAreNeverInverted)
{
    DefaultRecord record;
    record.info.invert = 1;
    record.info.channelBrightness[1] = 10;
    CreatedFilter created(record.info);
    // Inversion belongs to the master table alone. Each channel value passes through its own table
    // and then the master, so inverting both would cancel the effect. Channel 1 shows plain
    // brightness, 7 + 10 = 17, and the others are identities.
    EXPECT_EQ(created.access.LUT()[0], 255);
    EXPECT_EQ(created.access.channelLUT(0)[7], 7);
    EXPECT_EQ(created.access.channelLUT(1)[7], 17);
    EXPECT_EQ(created.access.channelLUT(2)[7], 7);
}

TEST(CreateTest, PreAdjustmentIsComposedBeneathTheMasterTable)
{
    DefaultRecord record;
    record.info.brightness = 20;
    CreatedFilter composed(record.info, 0, 50);  // pre: contrast 50, master: +20
    // entry k = master[pre[k]]: pre[100] = 71, pre[0] = 0, pre[200] = 255
    EXPECT_EQ(composed.access.LUT()[100], 91);
    EXPECT_EQ(composed.access.LUT()[0], 20);
    EXPECT_EQ(composed.access.LUT()[200], 255);
    EXPECT_EQ(composed.access.preLUT()[100], 71);

    DefaultRecord plain;
    CreatedFilter preOnly(plain.info, 0, 50);
    // A neutral master is an identity, so composing it over the pre-adjustment leaves the two
    // tables byte for byte equal.
    EXPECT_EQ(std::memcmp(preOnly.access.LUT(), preOnly.access.preLUT(), 256), 0);
    EXPECT_EQ(preOnly.access.LUT()[100], 71);
}

TEST(CreateTest, RangeWeights)
{
    DefaultRecord record;
    record.info.shadows = 30;
    CreatedFilter created(record.info);
    const int differences[] = {0, 25, 50, 100, 255};
    // The numbers fit 1000 / sqrt(1 + (d / 25)^3), cut to an integer. For 50 the ratio is 2, its
    // cube 8, the root of 9 is 3, and 1000 / 3 gives 333. A difference of 25 gives 1000 / sqrt(2),
    // so 707.
    const int weights[] = {1000, 707, 333, 124, 30};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(created.access.rangeWeight(differences[i]), weights[i]) << differences[i];
    }
    // Weights are looked up with signed differences, so both signs must agree. They may not rise
    // with distance, or a pixel across an edge would count more than a nearer level.
    for (int d = 1; d <= 255; ++d) {
        EXPECT_EQ(created.access.rangeWeight(d), created.access.rangeWeight(-d)) << d;
        EXPECT_LE(created.access.rangeWeight(d), created.access.rangeWeight(d - 1)) << d;
    }
}

// Steps of 32, except that the last is 255, the highest surround a byte can hold.
const int kSurrounds[9] = {0, 32, 64, 96, 128, 160, 192, 224, 255};

// Taking the array by reference to nine elements makes the compiler reject a row of another
// length.
void ExpectRow(const CExpcorrFilterTestAccess& access, int value, const int (&expected)[9])
{
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(access.shadowHighlight(value, kSurrounds[i]), expected[i])
            << "value " << value << " surround " << kSurrounds[i];
    }
}

void ExpectConstantRow(const CExpcorrFilterTestAccess& access, int value, int expected)
{
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(access.shadowHighlight(value, b), expected) << "value " << value << " surround " << b;
    }
}

TEST(ShadowHighlightTableTest, Shadows30)
{
    DefaultRecord record;
    record.info.shadows = 30;
    CreatedFilter created(record.info);
    ASSERT_EQ(created.result, 1);
    // The lift fades as the surround gets brighter: 64 becomes 121 in a black surround and 78 in
    // one of 64, and from 192 on it stays 64. The end values 0 and 255 do not move in any
    // surround.
    ExpectRow(created.access, 64, {121, 94, 78, 70, 67, 65, 64, 64, 64});
    ExpectConstantRow(created.access, 255, 255);
    ExpectConstantRow(created.access, 0, 0);
}

TEST(ShadowHighlightTableTest, Highlights50)
{
    DefaultRecord record;
    record.info.highlights = 50;
    CreatedFilter created(record.info);
    ASSERT_EQ(created.result, 1);
    // The darkening is not monotonic in the surround: 255 falls to 235 at a surround of 160 and
    // returns to 253 at 255. A change to the formula must keep this dip.
    ExpectRow(created.access, 255, {255, 253, 248, 243, 238, 235, 236, 241, 253});
    ExpectRow(created.access, 128, {128, 127, 124, 121, 117, 114, 111, 110, 111});
    ExpectConstantRow(created.access, 0, 0);
}

TEST(ShadowHighlightTableTest, ZeroAmountsGiveIdentityRows)
{
    // A negative per-channel amount switches the stage on, while the maximum
    // with the master amounts of 0 keeps both amounts at 0.
    DefaultRecord record;
    // The stage flag reacts to any nonzero channel amount, while the amounts used are the larger
    // of -5 or -7 and 0. The table is therefore built, but changes nothing.
    record.info.channelShadows[0] = -5;
    record.info.channelHighlights[2] = -7;
    CreatedFilter created(record.info);
    ASSERT_EQ(created.access.useShadowHighlight(), 1);
    for (int v = 0; v < 256; ++v) {
        ExpectConstantRow(created.access, v, v);
    }
}

TEST(ShadowHighlightTableTest, NegativeShadowsAreLimitedToZero)
{
    DefaultRecord record;
    record.info.shadows = -50;
    CreatedFilter created(record.info);
    // Negative shadows darken, and 12 in a black surround would fall below zero. It has to stop at
    // 0, since a negative number stored in a byte would wrap to a bright level.
    EXPECT_EQ(created.access.shadowHighlight(12, 0), 0);
    EXPECT_LT(created.access.shadowHighlight(64, 0), 64);
}

// Pairs a record that has per-channel amounts with the master amounts that act the same. For
// shadows of 60 with channels 20 and 59 the master wins; for highlights of 10 with a channel at 30
// the channel does.
struct AmountCase {
    const char* name;
    std::function<void(tagECFILTERINFO&)> edit;
    int shadows;  // the master-only record that gives the same table
    int highlights;
};

class AmountTest : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountTest, PerChannelAmountsOnlyRaiseTheWholePixelAmount)
{
    const AmountCase& c = GetParam();
    DefaultRecord record;
    c.edit(record.info);
    DefaultRecord equivalent;
    equivalent.info.shadows = c.shadows;
    equivalent.info.highlights = c.highlights;
    CreatedFilter created(record.info);
    CreatedFilter reference(equivalent.info);
    // Both pointers are asserted because the comparison below would read through a null one.
    ASSERT_NE(created.access.shadowHighlightTable(), nullptr);
    ASSERT_NE(reference.access.shadowHighlightTable(), nullptr);
    // The size is 256 values by 256 surrounds, one byte each, so equality covers every possible
    // lookup.
    EXPECT_EQ(std::memcmp(created.access.shadowHighlightTable(), reference.access.shadowHighlightTable(), 65536), 0);
}

const AmountCase kAmountCases[] = {
    {"ChannelShadowsAlone", [](tagECFILTERINFO& r) { r.channelShadows[1] = 40; }, 40, 0},
    {"ChannelHighlightsAlone", [](tagECFILTERINFO& r) { r.channelHighlights[2] = 50; }, 0, 50},
    {"ChannelShadowsAboveNegativeMaster",
     [](tagECFILTERINFO& r) {
         // The channel amount of 5 replaces the master's -10 and is not added to it, which would
         // leave -5.
         r.shadows = -10;
         r.channelShadows[0] = 5;
     },
     5, 0},
    {"MasterAboveChannels",
     [](tagECFILTERINFO& r) {
         r.shadows = 60;
         r.channelShadows[0] = 20;
         r.channelShadows[2] = 59;
         r.highlights = 10;
         r.channelHighlights[1] = 30;
     },
     60, 30},
    {"NegativeMasterWithoutChannels", [](tagECFILTERINFO& r) { r.shadows = -10; }, -10, 0},
};

INSTANTIATE_TEST_SUITE_P(Create, AmountTest, ::testing::ValuesIn(kAmountCases),
                         [](const ::testing::TestParamInfo<AmountCase>& info) { return info.param.name; });

TEST(CreateTest, TableIsAllocatedOncePerObjectAndReused)
{
    const long liveBefore = EngineTesting::LiveGlobalBlocks();
    {
        // The inner block ends the filter's life before the last check, which then sees whether
        // the destructor gave the table back.
        CExpcorrFilter filter;
        CExpcorrFilterTestAccess access(filter);
        Image image(EC_FORMAT_GRAY8, 8, 8, 8);
        DefaultRecord shadows;
        shadows.info.shadows = 30;
        DefaultRecord highlights;
        highlights.info.highlights = 50;
        DefaultRecord none;

        const unsigned long callsBefore = EngineTesting::GlobalAllocCalls();
        ASSERT_EQ(filter.Create(&shadows.info, &image.info, 0, 0), 1);
        const unsigned char* table = access.shadowHighlightTable();
        EXPECT_EQ(access.shadowHighlight(64, 64), 78);
        // A record without shadows or highlights turns the stage off but must not free the table,
        // or the following Create would have to allocate again.
        ASSERT_EQ(filter.Create(&none.info, &image.info, 0, 0), 1);
        ASSERT_EQ(filter.Create(&highlights.info, &image.info, 0, 0), 1);
        EXPECT_EQ(access.shadowHighlightTable(), table);
        // The pointer is the same but the content is new: 253 is the entry of the Highlights50 row
        // for surround 32.
        EXPECT_EQ(access.shadowHighlight(255, 32), 253);  // rebuilt for the new record
        // Three Create calls cost one allocation.
        EXPECT_EQ(EngineTesting::GlobalAllocCalls(), callsBefore + 1);
        EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), liveBefore + 1);
    }
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), liveBefore);
}

TEST(CreateTest, FailedTableAllocationReturnsMinusOneAndALaterCreateRecovers)
{
    const long liveBefore = EngineTesting::LiveGlobalBlocks();
    CExpcorrFilter filter;
    CExpcorrFilterTestAccess access(filter);
    Image image(EC_FORMAT_GRAY8, 8, 8, 8);
    DefaultRecord record;
    record.info.shadows = 30;
    record.info.brightness = 4;

    // The table is the single allocation in Create, so failing the next request hits it.
    EngineTesting::FailGlobalAllocAt(1);
    EXPECT_EQ(filter.Create(&record.info, &image.info, 0, 0), -1);
    EngineTesting::FailGlobalAllocAt(0);
    EXPECT_EQ(access.shadowHighlightTable(), nullptr);
    // The flag stays on while the table is null, and the record and image are stored already. Code
    // that reads the table therefore has to check the pointer and not rely on the flag.
    EXPECT_EQ(access.useShadowHighlight(), 1);
    EXPECT_EQ(filter.GetFilterInfo()->brightness, 4);
    EXPECT_EQ(filter.GetImageInfo()->width, 8u);
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), liveBefore);

    // Nothing of the failure sticks: the same object allocates its table now and fills it with the
    // usual entries.
    EXPECT_EQ(filter.Create(&record.info, &image.info, 0, 0), 1);
    EXPECT_EQ(access.shadowHighlight(64, 64), 78);
}

}  // namespace
