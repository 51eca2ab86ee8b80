// Progress strings, their ten-second throttle and cancellation.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "ChildProcess.h"
#include "LogCapture.h"
#include "OutputStuff.h"
#include "RecordingLuaState.h"

// These two are defined in ProgressOtherUnit.cpp and declared here by hand, so a change of
// signature there has to be repeated here.
bool ReportProgressFromOtherUnit(const char* name, int percent, lua_State* L);
const void* ThrottleAddressInOtherUnit();

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace pt = boost::posix_time;

// The throttle takes its clock as a plain function pointer, which cannot carry state, so the fake
// time lives in a global.
pt::ptime g_now;
pt::ptime FakeClock() { return g_now; }

// This has to match the name that Canceled() opens for the current process; with a different one,
// the cancellation tests would signal an event nobody looks at.
std::string CancelEventName() { return "Local\\IMAGEENG_CANCELED_EVENT_" + std::to_string(_getpid()); }

class Progress : public ::testing::Test {
protected:
    // The throttle is global and outlives each test. Without this reset, a rate sent by one test
    // could suppress the first message of the next.
    void SetUp() override
    {
        // As freshly loaded, but with a clock the test moves.
        outputstuff_detail::progressThrottle = outputstuff_detail::ProgressThrottle{};
        outputstuff_detail::progressThrottle.clock = &FakeClock;
        g_now = pt::ptime(boost::gregorian::date(2026, 1, 1), pt::seconds(0));
    }
    void Advance(long milliseconds) { g_now += pt::milliseconds(milliseconds); }

    RecordingLuaState lua;
};

// The ten seconds run from the last message sent, not from the last call: 3000 + 6999 ms is still
// too soon, and another 501 ms makes 10.5 s. A changed rate goes out at once, even when the clock
// has not moved. Throttled calls also return true, since false means cancelled.
TEST_F(Progress, SameRateIsThrottledForTenSecondsAndChangedRatesAlwaysGoOut)
{
    EXPECT_TRUE(ReportProgress("SetExposure", 0, lua.L()));
    Advance(100);
    EXPECT_TRUE(ReportProgress("SetExposure", 37, lua.L()));
    Advance(3000);
    EXPECT_TRUE(ReportProgress("SetExposure", 37, lua.L()));  // 3 s: throttled
    Advance(6999);
    EXPECT_TRUE(ReportProgress("SetExposure", 37, lua.L()));  // 9.999 s: still throttled
    Advance(501);
    EXPECT_TRUE(ReportProgress("SetExposure", 37, lua.L()));  // 10.5 s: sent again
    EXPECT_TRUE(ReportProgress("SetExposure", 38, lua.L()));
    EXPECT_TRUE(ReportProgress("SetExposure", 37, lua.L()));
    EXPECT_TRUE(ReportProgress("SetExposure", -5, lua.L()));
    EXPECT_THAT(lua.Messages(), ElementsAre("SetExposure:%0", "SetExposure:%37", "SetExposure:%37", "SetExposure:%38",
                                            "SetExposure:%37", "SetExposure:%-5"));
}

// The throttle compares the rate and not the name, so a 0 for GetAutoExposure is held back 2 s
// after a 0 for SetExposure. The 4 differs and goes out.
TEST_F(Progress, StateIsSharedByAllNamesAndAllUnits)
{
    EXPECT_EQ(ThrottleAddressInOtherUnit(), &outputstuff_detail::progressThrottle);
    EXPECT_TRUE(ReportProgress("SetExposure", 0, lua.L()));
    Advance(2000);
    EXPECT_TRUE(ReportProgressFromOtherUnit("GetAutoExposure", 0, lua.L()));
    EXPECT_THAT(lua.Messages(), ElementsAre("SetExposure:%0"));
    EXPECT_TRUE(ReportProgressFromOtherUnit("GetAutoExposure", 4, lua.L()));
    EXPECT_THAT(lua.Messages(), ElementsAre("SetExposure:%0", "GetAutoExposure:%4"));
}

// On a fresh throttle, -1 counts as an unchanged rate. After the clock goes back a minute, the
// elapsed time is -60 s, which is below ten seconds, so the repeated 3 is held back.
TEST_F(Progress, AVeryFirstMinusOneIsNotSentAndAClockSetBackCountsAsRecent)
{
    EXPECT_TRUE(ReportProgress("SetExposure", -1, lua.L()));
    EXPECT_THAT(lua.Messages(), IsEmpty());
    EXPECT_TRUE(ReportProgress("SetExposure", 3, lua.L()));
    Advance(-60000);
    EXPECT_TRUE(ReportProgress("SetExposure", 3, lua.L()));
    EXPECT_THAT(lua.Messages(), ElementsAre("SetExposure:%3"));
}

// A wait does not clear a manual-reset event, so the second call can return true only because the
// first reset it. Two calls with rate 1 yield a single message.
TEST_F(Progress, ASignalledEventCancelsOnceAndIsConsumed)
{
    LogCapture capture(log4cplus::DEBUG_LOG_LEVEL);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, CancelEventName().c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(ReportProgress("SetExposure", 0, lua.L()));  // exists, not signalled
    SetEvent(event);
    EXPECT_FALSE(ReportProgress("SetExposure", 1, lua.L()));
    EXPECT_TRUE(ReportProgress("SetExposure", 1, lua.L()));
    EXPECT_THAT(lua.Messages(), ElementsAre("SetExposure:%0", "SetExposure:%1"));
    // Closing the creator's handle removes the name. Tests that expect no event in this process
    // depend on that.
    CloseHandle(event);

    const auto records = capture.Records();
    // Only the poll that finds the signal writes to the log; the polls before and after it add no
    // record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 10000);
    EXPECT_EQ(records[0].message, "Canceled() :" + CancelEventName());
    EXPECT_NE(records[0].file.find("OutputStuff.h"), std::string::npos);
}

// A missing event means not cancelled, so progress works when nobody has set up cancellation.
TEST_F(Progress, WithoutTheEventNothingIsEverCancelled)
{
    EXPECT_FALSE(Canceled());
    EXPECT_TRUE(ReportProgress("SetExposure", 0, lua.L()));
}

// The second call returns false because the first one consumed the signal, even though it came
// from outside the process.
TEST_F(Progress, AnotherProcessCanCancel)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, CancelEventName().c_str());
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(SignalEventFromChildProcess(CancelEventName()));
    EXPECT_TRUE(Canceled());
    EXPECT_FALSE(Canceled());
    CloseHandle(event);
}

}  // namespace
