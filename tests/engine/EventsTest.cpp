// Named events: creation, opening by name, manual and automatic reset, and a
// signal from another process.
#include <string>

#include <gtest/gtest.h>
#include "ChildProcess.h"
#include "Win32Platform.h"

namespace {

// The process id keeps test programs running at the same time from meeting on one name. Within a
// program, each test passes its own word.
std::string UniqueName(const char* what)
{
    return std::string("Local\\TEST_EVENT_") + what + "_" + std::to_string(_getpid());
}

TEST(Events, OpenFailsForANameNobodyCreated)
{
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, UniqueName("never").c_str()), nullptr);
}

// The event is set through one handle and reset through the other, so both must refer to the same
// state. The second successful wait shows that waiting does not clear a manual-reset event.
TEST(Events, ManualResetEventStaysSignalledUntilReset)
{
    const std::string name = UniqueName("manual");
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(created, nullptr);
    HANDLE opened = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);

    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(created));
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(opened));
    EXPECT_EQ(WaitForSingleObject(created, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(CloseHandle(opened));
    EXPECT_TRUE(CloseHandle(created));
    // The creator's close removes the name.
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
}

// The event is created already signalled, so the first wait succeeds without SetEvent and uses the
// signal up. The wait of 20 ms checks the path that really blocks, beside the one that only polls.
TEST(Events, AutoResetEventIsConsumedByTheWaitThatSeesIt)
{
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

// If the slash and the backslash were both replaced by the same character, opening the second name
// would find the first event.
TEST(Events, NamesDifferingOnlyInEscapedCharactersAreDistinct)
{
    const std::string a = UniqueName("a/b");
    const std::string b = UniqueName("a\\b");
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, a.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, b.c_str()), nullptr);
    EXPECT_TRUE(CloseHandle(first));
}

// A handle is checked before use: the address of a plain int is refused by wait, set and close
// alike. An event handle stops being valid with its first close, so the second close reports
// failure.
TEST(Events, ForeignHandlesAreRefused)
{
    int notAnEvent = 0;
    EXPECT_EQ(WaitForSingleObject(&notAnEvent, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(&notAnEvent));
    EXPECT_FALSE(CloseHandle(&notAnEvent));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    EXPECT_FALSE(CloseHandle(event));
}

// The event is manual-reset, so the child's signal stays until the parent looks. The wait has no
// timeout to spare: the signal must be in place by the time the helper returns.
TEST(Events, AnotherProcessCanSignalTheEvent)
{
    const std::string name = UniqueName("crossprocess");
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(SignalEventFromChildProcess(name));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
