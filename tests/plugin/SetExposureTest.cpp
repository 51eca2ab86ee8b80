// SetExposure through a real Lua state with the plug-in loaded.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "ChildProcess.h"
#include "EngineTesting.h"
#include "ExpcorrFilter.h"
#include "LBitmap.h"
#include "PluginHarness.h"

namespace {

using EngineTesting::LockForm;
using EngineTesting::LockRecord;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct Band {
    unsigned firstRow;
    unsigned rows;
    bool operator==(const Band& other) const { return firstRow == other.firstRow && rows == other.rows; }
};

// Lets GoogleTest print bands in failure messages: eight rows from row 392 appear as [392+8].
std::ostream& operator<<(std::ostream& out, const Band& band)
{
    return out << "[" << band.firstRow << "+" << band.rows << "]";
}

// The bands of a journal, checking that each band locks the source for
// reading and the result for writing, source first, and unlocks both.
std::vector<Band> BandsOf(const std::vector<LockRecord>& records, const BitmapBuffer* source)
{
    // One band leaves four records in a fixed order: lock source, lock result, unlock source,
    // unlock result. The remainder check catches a lock without its partner, and the loop bound
    // keeps an incomplete last group from being read past the end.
    std::vector<Band> bands;
    EXPECT_EQ(records.size() % 4, 0u);
    for (std::size_t i = 0; i + 3 < records.size(); i += 4) {
        EXPECT_EQ(records[i].bitmap, source);
        EXPECT_EQ(records[i].form, LockForm::Read);
        EXPECT_FALSE(records[i].unlock);
        // The result bitmap is created inside the call and its address is not known here, so the
        // check is only that it differs from the source.
        EXPECT_NE(records[i + 1].bitmap, source);
        EXPECT_EQ(records[i + 1].form, LockForm::Write);
        EXPECT_EQ(records[i + 1].firstRow, records[i].firstRow);
        EXPECT_EQ(records[i + 1].rows, records[i].rows);
        EXPECT_TRUE(records[i + 2].unlock && records[i + 2].form == LockForm::Read);
        EXPECT_TRUE(records[i + 3].unlock && records[i + 3].form == LockForm::Write);
        bands.push_back({records[i].firstRow, records[i].rows});
    }
    return bands;
}

// Bands of equal height from row 0 on, without a gap. A shorter last band is added by the caller.
std::vector<Band> EvenBands(unsigned count, unsigned height)
{
    std::vector<Band> bands;
    for (unsigned i = 0; i < count; ++i) {
        bands.push_back({i * height, height});
    }
    return bands;
}

std::vector<std::string> Progress(std::vector<int> percents)
{
    std::vector<std::string> messages;
    for (int percent : percents) {
        messages.push_back("SetExposure:%" + std::to_string(percent));
    }
    return messages;
}

std::vector<int> EvenSteps(int from, int to, int step)
{
    std::vector<int> values;
    // The end value is included: 0 to 96 in steps of 2 gives 49 values.
    for (int v = from; v <= to; v += step) {
        values.push_back(v);
    }
    return values;
}

LBitmap* GlobalHandle(PluginHarness& harness, const char* name)
{
    lua_getglobal(harness.L(), name);
    // Null if the global is not a bitmap handle. Popping the value does not free the block,
    // because the global still refers to it; the pointer is good until that global is reassigned
    // and collected.
    auto* block = static_cast<LBitmap*>(luaL_testudata(harness.L(), -1, LBITMAP_METATABLE));
    lua_pop(harness.L(), 1);
    return block;
}

// The reference result: the whole image filtered in one call, while the plug-in works through
// taller images in bands. The record comes by value, so Create works on a copy of its own.
std::vector<unsigned char> ApplyDirectly(const BitmapBuffer& source, tagECFILTERINFO record)
{
    tagECIMAGEINFO info{static_cast<std::uint32_t>(source.GetFormat()), source.GetWidth(), source.GetHeight(),
                        source.GetStride()};
    std::vector<unsigned char> in = BitmapBytes(source);
    std::vector<unsigned char> out(in.size());
    CExpcorrFilter filter;
    EXPECT_EQ(filter.Create(&record, &info, 0, 0), 1);
    EXPECT_EQ(filter.Apply(source.GetHeight(), in.data(), EC_STAGE_FIRST, out.data()), source.GetHeight());
    return out;
}

tagECFILTERINFO Record(int brightness, int contrast, double gamma, int highlights, int shadows, int invert)
{
    // Starts from the defaults, so the fields a script's six entries do not set keep the values of
    // an untouched record.
    tagECFILTERINFO record = DefaultFilterInfo();
    record.brightness = brightness;
    record.contrast = contrast;
    record.gamma = gamma;
    record.highlights = highlights;
    record.shadows = shadows;
    record.invert = invert;
    return record;
}

TEST(SetExposureBands, BandPlanProgressAndFinalStatus)
{
    struct Case {
        unsigned height;
        std::vector<Band> bands;
        std::vector<int> percents;
    };
    // Images below 400 rows are one band. From there on the band height in these cases is height /
    // 50 rounded down, so 400 gives 8 and 1010 gives 20; rows left over form one more, shorter
    // band, such as the single row 448 of 449.
    std::vector<Band> bands400 = EvenBands(49, 8);
    bands400.push_back({392, 8});
    std::vector<Band> bands449 = EvenBands(56, 8);
    bands449.push_back({448, 1});
    std::vector<int> percents449;
    // Stops before row 448, because the last band of an image with several bands is expected to
    // send no progress. The percentage is that of the band's first row, rounded down: row 16 gives
    // 1600 / 449 = 3.
    for (unsigned row = 0; row < 448; row += 8) {
        percents449.push_back(static_cast<int>(row * 100 / 449));
    }
    std::vector<Band> bands1000 = EvenBands(49, 20);
    bands1000.push_back({980, 20});
    std::vector<Band> bands1010 = EvenBands(50, 20);
    bands1010.push_back({1000, 10});
    std::vector<int> percents1010;
    for (unsigned row = 0; row < 1000; row += 20) {
        percents1010.push_back(static_cast<int>(row * 100 / 1010));
    }
    // Fixed numbers guard the formula itself, which would otherwise be compared only with messages
    // that might share its mistake. The last reported row of 1010 is 980, and 98000 / 1010 rounds
    // down to 97.
    ASSERT_THAT(std::vector<int>(percents449.begin(), percents449.begin() + 6), ElementsAre(0, 1, 3, 5, 7, 8));
    ASSERT_EQ(percents1010.back(), 97);

    const std::vector<Case> cases = {
        {0, {}, {}},
        {1, {{0, 1}}, {0}},
        {100, {{0, 100}}, {0}},
        {399, {{0, 399}}, {0}},
        {400, bands400, EvenSteps(0, 96, 2)},
        {449, bands449, percents449},
        {1000, bands1000, EvenSteps(0, 96, 2)},
        {1010, bands1010, percents1010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height));
        PluginHarness harness;  // a fresh load: a fresh progress throttle
        BitmapBuffer* source = harness.NewBitmapGlobal("src", 3, c.height, IF_GRAY8);
        FillBitmap(*source, c.height);
        EngineTesting::StartLockJournal();
        // Only the shadow amount is set, so the call does real filtering rather than a plain copy.
        ASSERT_EQ(harness.Run("out = SetExposure(src, {0, 0, 1, 0, 30, 0})"), "");
        EXPECT_EQ(BandsOf(EngineTesting::StopLockJournal(), source), c.bands);
        // The OK is expected at every height, including 0, where neither a lock nor a progress
        // message comes before it.
        std::vector<std::string> expected = Progress(c.percents);
        expected.push_back("SetExposure:OK");
        EXPECT_EQ(harness.Messages(), expected);
        LBitmap* out = GlobalHandle(harness, "out");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->bitmap->GetHeight(), c.height);
    }
}

TEST(SetExposure, ParametersFillTheRecordInTheirOrder)
{
    PluginHarness harness;
    // 40 pixels need 120 bytes, so the stride of 124 leaves 4 padding bytes per row. The result
    // has to take over this stride rather than work out its own.
    BitmapBuffer* source = harness.NewBitmapGlobal("src", 40, 30, IF_RGB24, 124);
    FillBitmap(*source, 7);
    // Taken before the calls, so that the last check can show the source unchanged.
    const std::vector<unsigned char> before = BitmapBytes(*source);
    ASSERT_EQ(harness.Run("a = SetExposure(src, {10, 20, 1.5, 0, 30, 0})\n"
                          "b = SetExposure(src, {10, 20, 1.5, 0, 30, 0, 99})\n"
                          "c = SetExposure(src, {0, 0, 1, 30, 0, 0})"),
              "");
    const LBitmap* a = GlobalHandle(harness, "a");
    const LBitmap* b = GlobalHandle(harness, "b");
    const LBitmap* c = GlobalHandle(harness, "c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->bitmap->GetStride(), 124u);
    EXPECT_EQ(a->bitmap->GetFormat(), IF_RGB24);
    EXPECT_EQ(BitmapBytes(*a->bitmap), ApplyDirectly(*source, Record(10, 20, 1.5, 0, 30, 0)));
    EXPECT_EQ(BitmapBytes(*b->bitmap), BitmapBytes(*a->bitmap)) << "a seventh entry is ignored";
    EXPECT_EQ(BitmapBytes(*c->bitmap), ApplyDirectly(*source, Record(0, 0, 1.0, 30, 0, 0)))
        << "the fourth entry is the highlight amount";
    // Makes the check above meaningful: the same amount used as shadows gives a different image,
    // so swapped fourth and fifth entries could not pass unnoticed.
    EXPECT_NE(BitmapBytes(*c->bitmap), ApplyDirectly(*source, Record(0, 0, 1.0, 0, 30, 0)));
    EXPECT_EQ(BitmapBytes(*source), before) << "the source is never changed";
}

TEST(SetExposure, IdentityParametersCopyTheImage)
{
    PluginHarness harness;
    BitmapBuffer* source = harness.NewBitmapGlobal("src", 33, 17, IF_GRAY8, 40);
    FillBitmap(*source, 3);
    ASSERT_EQ(harness.Run("out = SetExposure(src, {0, 0, 1, 0, 0, 0})"), "");
    const LBitmap* out = GlobalHandle(harness, "out");
    ASSERT_NE(out, nullptr);
    // Even when nothing changes, the script gets a bitmap of its own and not a second handle to
    // the source.
    EXPECT_NE(out->bitmap, source);
    EXPECT_EQ(BitmapBytes(*out->bitmap), BitmapBytes(*source));
    EXPECT_THAT(harness.Messages(), ElementsAre("SetExposure:%0", "SetExposure:OK"));
}

TEST(SetExposure, MalformedParameterListsRaiseTheArgumentErrorWithoutReply)
{
    struct Case {
        const char* list;
        const char* error;
    };
    // The same errors on Lua 5.2, whose numbers are all floating point.
    const char* const kNotInteger = "number has no integer representation";
    // The lists cover a missing sixth entry, text that is no number, fractions, a numeric string
    // with a fraction, and values that fit no 64-bit integer: 1e300, NaN, both infinities and
    // 2^63, one above the largest. Fractions are tried only outside the third place, as gamma may
    // have them.
    for (const Case& c : {Case{"{1, 2, 3, 4, 5}", "number expected"}, Case{"{1, 2, 'x', 4, 5, 6}", "number expected"},
                          Case{"{}", "number expected"}, Case{"{1.5, 2, 3, 4, 5, 6}", kNotInteger},
                          Case{"{1, -0.5, 3, 4, 5, 6}", kNotInteger}, Case{"{1, 2, 3, 4, 5, '7.25'}", kNotInteger},
                          Case{"{1e300, 2, 3, 4, 5, 6}", kNotInteger}, Case{"{0/0, 2, 3, 4, 5, 6}", kNotInteger},
                          Case{"{1, 2, 3, 1/0, 5, 6}", kNotInteger}, Case{"{1, 2, 3, 4, -1/0, 6}", kNotInteger},
                          Case{"{2^63, 2, 3, 4, 5, 6}", kNotInteger}}) {
        SCOPED_TRACE(c.list);
        PluginHarness harness;
        harness.NewBitmapGlobal("src", 4, 4, IF_GRAY8);
        // Counted once the source exists. The Lua error leaves the function early, so an equal
        // count afterwards shows that no result bitmap or table was left allocated.
        const long live = EngineTesting::LiveGlobalBlocks();
        EXPECT_THAT(harness.Run(std::string("out = SetExposure(src, ") + c.list + ")"), HasSubstr(c.error));
        EXPECT_THAT(harness.Messages(), IsEmpty());
        EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
    }
}

// Integral floats and numeric strings are integers; what lies beyond 32
// bits keeps its low 32 bits. The same on Lua 5.2, 5.3 and 5.4.
TEST(SetExposure, IntegerEntriesAreReadTheSameOnEveryLua)
{
    PluginHarness harness;
    BitmapBuffer* source = harness.NewBitmapGlobal("src", 12, 9, IF_RGB24);
    FillBitmap(*source, 5);
    // 2^32 + 10 keeps 10, and 20.0 and '0' are whole numbers. -2^63 is the smallest 64-bit integer
    // and is accepted, but its low 32 bits are 0. 2^33 - 2^32 is 2^32, which also leaves 0, so the
    // record is 10, 20, 1.5, 0, 0, 0.
    ASSERT_EQ(harness.Run("out = SetExposure(src, {2^32 + 10, 20.0, 1.5, '0', -2^63, 2^33 - 2^32})"), "");
    const LBitmap* out = GlobalHandle(harness, "out");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(BitmapBytes(*out->bitmap), ApplyDirectly(*source, Record(10, 20, 1.5, 0, 0, 0)));
}

TEST(SetExposure, ArgumentsThatFailGetTheirReplies)
{
    PluginHarness harness;
    harness.NewBitmapGlobal("src", 4, 4, IF_GRAY8);
    harness.NewBitmapGlobal("bgr", 4, 4, IF_BGR24);
    lua_State* L = harness.L();
    // Called through the C API instead of Run, because LUA_MULTRET then shows how many values come
    // back. The 5 lies below the call as a marker, and the insert moves the function under its one
    // argument, the handle.
    lua_pushinteger(L, 5);
    lua_getglobal(L, "src");
    lua_getglobal(L, "SetExposure");
    lua_insert(L, -2);
    ASSERT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), 0);
    EXPECT_EQ(lua_gettop(L), 1) << "the handle is removed and nothing is returned";
    lua_settop(L, 0);
    ASSERT_EQ(harness.Run("assert(SetExposure(bgr, {0, 0, 1, 0, 0, 0}) == nil)"), "");
    // Raises a Lua error and adds no reply, so the list below holds only the two earlier refusals:
    // the missing parameter table and the unsupported format.
    EXPECT_NE(harness.Run("SetExposure(42, {0, 0, 1, 0, 0, 0})"), "");
    EXPECT_THAT(harness.Messages(),
                ElementsAre("SetExposure:FAIL", "SetExposure:FAIL - Only RGB or Gray images supported."));
}

TEST(SetExposure, CancellationBeforeTheCallStopsItAndIsConsumed)
{
    PluginHarness harness;
    harness.NewBitmapGlobal("src", 8, 8, IF_RGB24);
    const std::string name = "Local\\IMAGEENG_CANCELED_EVENT_" + std::to_string(_getpid());
    // Manual reset and not yet signalled: once set, it stays set until someone resets it. The test
    // never does, so the second call in each round succeeds only if the cancelled call has reset
    // the event itself.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);

    // Once signalled here, once from another process.
    for (const bool fromChild : {false, true}) {
        if (fromChild) {
            // The event is found by its name from the other process, which shows that the
            // cancellation does not depend on a handle held here.
            ASSERT_TRUE(SignalEventFromChildProcess(name));
        } else {
            SetEvent(event);
        }
        harness.ClearMessages();
        // The earlier results go first, so that a collection during the call
        // does not change the count.
        ASSERT_EQ(harness.Run("collectgarbage()"), "");
        const long live = EngineTesting::LiveGlobalBlocks();
        EngineTesting::StartLockJournal();
        ASSERT_EQ(harness.Run("assert(SetExposure(src, {0, 0, 1, 0, 30, 0}) == nil)"), "");
        // No band is locked and no %0 is sent: FALSE is the only message, so the event is looked
        // at before the first band.
        EXPECT_THAT(EngineTesting::StopLockJournal(), IsEmpty());
        EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live) << "the result bitmap is freed";
        EXPECT_THAT(harness.Messages(), ElementsAre("SetExposure:FALSE"));
        ASSERT_EQ(harness.Run("assert(SetExposure(src, {0, 0, 1, 0, 30, 0}) ~= nil)"), "");
        EXPECT_EQ(harness.Messages().back(), "SetExposure:OK");
    }
    CloseHandle(event);
}

TEST(SetExposure, AllocationFailuresEndInFailWithNothingLeftBehind)
{
    PluginHarness harness;
    BitmapBuffer* one = harness.NewBitmapGlobal("one", 16, 8, IF_RGB24);
    BitmapBuffer* tall = harness.NewBitmapGlobal("tall", 16, 400, IF_RGB24);
    FillBitmap(*one, 1);
    FillBitmap(*tall, 2);

    // What one call costs: the result storage, the filter's table, and per band.
    const unsigned long before = EngineTesting::GlobalAllocCalls();
    ASSERT_EQ(harness.Run("assert(SetExposure(one, {0, 0, 1, 0, 30, 0}))"), "");
    // An image of 8 rows is a single band, so what remains after the two fixed allocations is the
    // cost of one band. It is measured rather than written down, which keeps the third case right
    // if that cost changes.
    const unsigned long perBand = EngineTesting::GlobalAllocCalls() - before - 2;
    // At 0 the third case would aim at an allocation that no band makes.
    ASSERT_GT(perBand, 0u);

    struct Case {
        const char* what;
        unsigned long failingCall;
        std::size_t bandsLocked;
    };
    // The third band's first allocation comes after the 2 fixed ones and those of two full bands:
    // with a cost of 2 per band it would be number 2 + 4 + 1 = 7. The band is already locked at
    // that point, hence 3 locked bands, while the first two cases fail before any lock.
    for (const Case& c :
         {Case{"result storage", 1, 0}, Case{"filter table", 2, 0}, Case{"third band", 2 + 2 * perBand + 1, 3}}) {
        SCOPED_TRACE(c.what);
        harness.ClearMessages();
        // The earlier results go first, so that a collection during the call
        // does not change the count.
        ASSERT_EQ(harness.Run("collectgarbage()"), "");
        const long live = EngineTesting::LiveGlobalBlocks();
        // The count starts here, so the number refers to the allocations of the next call and not
        // to those made earlier in the test.
        EngineTesting::FailGlobalAllocAt(c.failingCall);
        EngineTesting::StartLockJournal();
        ASSERT_EQ(harness.Run("assert(SetExposure(tall, {0, 0, 1, 0, 30, 0}) == nil)"), "");
        // Switches the failure off before anything else can allocate.
        EngineTesting::FailGlobalAllocAt(0);
        // BandsOf also checks the unlocks, so this shows that the band that failed released both
        // of its bitmaps.
        EXPECT_EQ(BandsOf(EngineTesting::StopLockJournal(), tall).size(), c.bandsLocked);
        EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
        ASSERT_FALSE(harness.Messages().empty());
        // Only the last message is compared, since the third case has already sent progress for
        // its first bands.
        EXPECT_EQ(harness.Messages().back(), "SetExposure:FAIL");
    }
}

TEST(SetExposure, ResultHandlesAreReleasedByTheEngine)
{
    PluginHarness harness;
    harness.NewBitmapGlobal("src", 8, 8, IF_GRAY8);
    const long live = EngineTesting::LiveGlobalBlocks();
    // The five results are not stored anywhere, so the collection at the end of the same chunk has
    // to finalize their handles and free the bitmaps. The count was taken with the source in
    // place, and the source survives as a global.
    ASSERT_EQ(harness.Run("for i = 1, 5 do SetExposure(src, {0, 0, 1, 0, 30, 0}) end collectgarbage()"), "");
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
}

}  // namespace
