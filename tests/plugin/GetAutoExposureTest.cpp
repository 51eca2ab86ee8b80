// GetAutoExposure through a real Lua state with the plug-in loaded.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DefineExpcorrParams.h"
#include "EngineTesting.h"
#include "ExpcorrFilter.h"
#include "LBitmap.h"
#include "PluginHarness.h"
#include "Win32Platform.h"

namespace {

using EngineTesting::LockForm;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A dark scene with a bright patch: enough pixels and levels for a suggestion.
void PaintScene(BitmapBuffer& bitmap)
{
    // The loops count bytes rather than pixels, so in colour images the channels differ from each
    // other. Row padding is not written.
    const unsigned bpp = BytesPerPixel(bitmap.GetFormat());
    unsigned char* rows = bitmap.Lock(0, bitmap.GetHeight());
    for (unsigned y = 0; y < bitmap.GetHeight(); ++y) {
        for (unsigned x = 0; x < bitmap.GetWidth() * bpp; ++x) {
            // The patch covers the left fifth of the top quarter, about 5% of the image: at 100 x
            // 100 in gray, 20 x 25 = 500 of 10000 pixels. Its levels are 150 to 189, and the rest
            // lies between 12 and 61, leaving both ends of the scale free.
            const bool window = x < bitmap.GetWidth() * bpp / 5 && y < bitmap.GetHeight() / 4;
            rows[y * bitmap.GetStride() + x] =
                static_cast<unsigned char>(window ? 150 + (x * 7 + y) % 40 : 12 + (x * 13 + y * 5) % 50);
        }
    }
    bitmap.Unlock(rows);
}

// The reference for the script function: the same analysis class fed with the whole image in one
// call, without Lua or bitmap locks in between.
tagECFILTERINFO SuggestDirectly(const BitmapBuffer& bitmap)
{
    tagECIMAGEINFO info{static_cast<std::uint32_t>(bitmap.GetFormat()), bitmap.GetWidth(), bitmap.GetHeight(),
                        bitmap.GetStride()};
    const std::vector<unsigned char> pixels = BitmapBytes(bitmap);
    CDefineExpcorrParams analysis;
    analysis.Create(&info, 0, 0);
    EXPECT_EQ(analysis.AddData(bitmap.GetHeight(), pixels.data(), EC_STAGE_FIRST), 1);
    tagECFILTERINFO record{};
    analysis.GetFilterInfo(&record);
    return record;
}

// The global `name` as six numbers.
std::vector<double> Numbers(PluginHarness& harness, const char* name)
{
    // A global that is no table, such as nil after a refused call, gives an empty vector. The
    // comparison with six numbers then fails in the caller with a readable message.
    lua_getglobal(harness.L(), name);
    std::vector<double> values;
    if (lua_istable(harness.L(), -1)) {
        EXPECT_EQ(luaL_len(harness.L(), -1), 6);
        for (int key = 1; key <= 6; ++key) {
            lua_rawgeti(harness.L(), -1, key);
            EXPECT_TRUE(lua_isnumber(harness.L(), -1));
            values.push_back(lua_tonumber(harness.L(), -1));
            lua_pop(harness.L(), 1);
        }
    }
    lua_pop(harness.L(), 1);
    return values;
}

TEST(GetAutoExposure, SuggestsTheAnalysisRecordInScriptOrder)
{
    for (ImageFormat format : {IF_GRAY8, IF_RGB24}) {
        PluginHarness harness;
        BitmapBuffer* bitmap = harness.NewBitmapGlobal("img", 100, 100, format);
        // Painted before the journal starts, because PaintScene locks the bitmap itself and the
        // journal should hold only what the script call does.
        PaintScene(*bitmap);
        EngineTesting::StartLockJournal();
        ASSERT_EQ(harness.Run("t = GetAutoExposure(img)"), "");
        const auto records = EngineTesting::StopLockJournal();
        // One band covers the 100 rows, so the journal holds one lock and its unlock.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].form, LockForm::Read);
        EXPECT_EQ(records[0].firstRow, 0u);
        EXPECT_EQ(records[0].rows, 100u);
        EXPECT_THAT(harness.Messages(), ElementsAre("GetAutoExposure:%0", "GetAutoExposure:OK"));

        const tagECFILTERINFO expected = SuggestDirectly(*bitmap);
        EXPECT_NE(expected.contrast, 0) << "the scene should call for a stretch";
        // Only brightness, contrast and shadows come from the reference record. Gamma 1,
        // highlights 0 and invert 0 are written out, so a suggestion that touched them would fail
        // here. The order is that of SetExposure's parameter list.
        EXPECT_THAT(Numbers(harness, "t"),
                    ElementsAre(expected.brightness, expected.contrast, 1.0, 0, expected.shadows, 0));
    }
}

TEST(GetAutoExposure, EmptyImagesGiveTheNeutralRecord)
{
    PluginHarness harness;
    harness.NewBitmapGlobal("empty", 10, 0, IF_GRAY8);
    harness.NewBitmapGlobal("small", 20, 39, IF_RGB24);  // 780 pixels
    // Neither image is refused: without rows, or with too few pixels to judge, the call still
    // returns a table, and its values change nothing when passed to SetExposure.
    ASSERT_EQ(harness.Run("e = GetAutoExposure(empty) s = GetAutoExposure(small)"), "");
    EXPECT_THAT(Numbers(harness, "e"), ElementsAre(0, 0, 1.0, 0, 0, 0));
    EXPECT_THAT(Numbers(harness, "s"), ElementsAre(0, 0, 1.0, 0, 0, 0));
}

TEST(GetAutoExposure, TallImagesAreReadInBands)
{
    PluginHarness harness;
    BitmapBuffer* bitmap = harness.NewBitmapGlobal("img", 5, 1000, IF_GRAY8);
    EngineTesting::StartLockJournal();
    ASSERT_EQ(harness.Run("t = GetAutoExposure(img)"), "");
    const auto records = EngineTesting::StopLockJournal();
    // 1000 rows in bands of 20 make 50 bands, with a lock and an unlock for each. Even indices are
    // the locks, odd ones the unlocks.
    ASSERT_EQ(records.size(), 100u);
    for (std::size_t band = 0; band < 50; ++band) {
        EXPECT_EQ(records[2 * band].bitmap, bitmap);
        EXPECT_EQ(records[2 * band].form, LockForm::Read);
        EXPECT_EQ(records[2 * band].firstRow, band * 20);
        EXPECT_EQ(records[2 * band].rows, 20u);
        EXPECT_TRUE(records[2 * band + 1].unlock);
    }
    // 49 progress messages and the final OK. Message 48 belongs to the band at row 960, which is
    // 96%; the last band, at row 980, is expected to send no progress of its own.
    EXPECT_EQ(harness.Messages().size(), 50u);
    EXPECT_EQ(harness.Messages()[48], "GetAutoExposure:%96");
    EXPECT_EQ(harness.Messages().back(), "GetAutoExposure:OK");
}

TEST(GetAutoExposure, RefusalsAndCancellation)
{
    PluginHarness harness;
    harness.NewBitmapGlobal("bgrx", 30, 30, IF_BGRX32);
    harness.NewBitmapGlobal("img", 30, 30, IF_GRAY8);
    EngineTesting::StartLockJournal();
    ASSERT_EQ(harness.Run("assert(GetAutoExposure(bgrx) == nil)"), "");
    EXPECT_THAT(EngineTesting::StopLockJournal(), IsEmpty());
    // A table is no bitmap handle, so this raises a Lua error. The message list at the end shows
    // that no reply goes with it.
    EXPECT_NE(harness.Run("GetAutoExposure({1, 2, 3})"), "");

    // The event name ends in the process id, so the plug-in, running in this process, looks for
    // the same name and test processes running side by side do not cancel each other.
    const std::string name = "Local\\IMAGEENG_CANCELED_EVENT_" + std::to_string(_getpid());
    // Manual reset and signalled from the start, so the cancellation is already pending when the
    // call begins.
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, name.c_str());
    ASSERT_NE(event, nullptr);
    EngineTesting::StartLockJournal();
    ASSERT_EQ(harness.Run("assert(GetAutoExposure(img) == nil)"), "");
    // The cancellation is noticed before the first band, so the bitmap is never locked.
    EXPECT_THAT(EngineTesting::StopLockJournal(), IsEmpty());
    CloseHandle(event);
    EXPECT_THAT(harness.Messages(),
                ElementsAre("GetAutoExposure:FAIL - Only RGB or Gray images supported.", "GetAutoExposure:FALSE"));
}

TEST(GetAutoExposure, TheSuggestionGoesStraightIntoSetExposure)
{
    PluginHarness harness;
    BitmapBuffer* bitmap = harness.NewBitmapGlobal("img", 64, 48, IF_RGB24);
    PaintScene(*bitmap);
    ASSERT_EQ(harness.Run("out = SetExposure(img, GetAutoExposure(img))"), "");
    lua_getglobal(harness.L(), "out");
    // luaL_testudata gives null for anything but a bitmap handle, where luaL_checkudata would
    // raise an error outside a protected call.
    auto* out = static_cast<LBitmap*>(luaL_testudata(harness.L(), -1, LBITMAP_METATABLE));
    ASSERT_NE(out, nullptr);

    // The filter gets the analysis record itself, while the script passed only six numbers on.
    // Equal pixels therefore show that nothing that matters is lost on the way through the Lua
    // table.
    tagECFILTERINFO record = SuggestDirectly(*bitmap);
    // The stride is 64 pixels of 3 bytes, 192, without padding.
    tagECIMAGEINFO info{IF_RGB24, 64, 48, 192};
    const std::vector<unsigned char> in = BitmapBytes(*bitmap);
    std::vector<unsigned char> expected(in.size());
    CExpcorrFilter filter;
    ASSERT_EQ(filter.Create(&record, &info, 0, 0), 1);
    filter.Apply(48, in.data(), EC_STAGE_FIRST, expected.data());
    EXPECT_EQ(BitmapBytes(*out->bitmap), expected);
}

}  // namespace
