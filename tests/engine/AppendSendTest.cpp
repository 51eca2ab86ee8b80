// Bounded appends, delivery of messages to CallBack and the replies.
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "OutputStuff.h"
#include "RecordingLuaState.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The search resumes one character after each hit, so overlapping hits count too: "aa" in "aaa"
// gives 2.
int CountOccurrences(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// The result is existing length plus suffix length, whether or not it fitted, so a caller detects
// truncation by comparing it with the buffer size. With 1997 characters present, ":OK" would make
// 2000, but only ":O" goes in, because the last byte is kept for the terminator.
TEST(AppendBounded, FillsUpToTheLastByteAndReportsTheLengthItTriedToMake)
{
    struct Case {
        std::size_t existing;
        const char* expectedEnd;
        unsigned expectedResult;
    };
    for (const Case& c : {Case{1996, "x:OK", 1999}, Case{1997, "x:O", 2000}, Case{0, ":OK", 3}}) {
        char buffer[kOutputBufferSize] = {};
        std::memset(buffer, 'x', c.existing);
        EXPECT_EQ(AppendBounded(buffer, ":OK"), c.expectedResult) << c.existing;
        const std::string text(buffer);
        EXPECT_EQ(text.size(), std::min<std::size_t>(c.existing + 3, 1999));
        // The leading x in the expected ends shows that the suffix starts right behind the old
        // text and overwrites none of it.
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.expectedEnd)), c.expectedEnd);
    }
}

// Without a terminator the whole buffer counts as existing text, so the result is 2000 + 3 and no
// byte may change.
TEST(AppendBounded, WritesNothingIntoABufferWithoutTerminator)
{
    char buffer[kOutputBufferSize];
    std::memset(buffer, 'y', sizeof buffer);
    EXPECT_EQ(AppendBounded(buffer, "abc"), 2003u);
    for (char c : buffer) {
        ASSERT_EQ(c, 'y');
    }
}

// The lengths sit on the edges: 1951 is the longest message that arrives, one character more gives
// one report, and 1956 gives two. A message that does not fit is dropped whole, never delivered
// cut.
TEST(SendToCallBack, MessagesDeliveredWholeOrReportedAsTooLong)
{
    struct Case {
        std::size_t length;
        bool delivered;
        int reports;
    };
    for (const Case& c : {Case{1951, true, 0}, Case{1952, false, 1}, Case{1956, false, 2}}) {
        RecordingLuaState lua;
        const std::string message(c.length, 'm');
        testing::internal::CaptureStderr();
        SendToCallBack(message.c_str(), lua.L());
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(CountOccurrences(errors, "Error:String too long\n"), c.reports) << c.length;
        if (c.delivered) {
            EXPECT_THAT(lua.Messages(), ElementsAre(message));
        } else {
            EXPECT_THAT(lua.Messages(), IsEmpty()) << c.length;
        }
        // Delivered or dropped, a message must leave nothing behind on the Lua stack.
        EXPECT_EQ(lua_gettop(lua.L()), 0);
    }
}

// Two values lie on the stack beforehand, so one pop too many shows as clearly as a leftover. The
// final look at the top value also catches a stack of the right height with the wrong contents.
TEST(SendToCallBack, MissingOrFailingCallBackLeavesTheStackAsItWas)
{
    RecordingLuaState lua;
    lua_pushinteger(lua.L(), 11);
    lua_pushinteger(lua.L(), 12);
    ASSERT_EQ(lua.Run("CallBack = nil"), "");
    SendToCallBack("hello", lua.L());
    EXPECT_EQ(lua_gettop(lua.L()), 2);
    ASSERT_EQ(lua.Run("CallBack = function(m) error('broken ' .. m) end"), "");
    SendToCallBack("hello", lua.L());
    EXPECT_EQ(lua_gettop(lua.L()), 2);
    EXPECT_EQ(lua_tointeger(lua.L(), -1), 12);
}

// The returned function adds 1, yields, and would add 100 if resumed. A count of exactly 1
// therefore means that it was started once, inside a coroutine where yielding is allowed, and was
// not resumed. The percent sign in the message must also arrive unchanged.
TEST(SendToCallBack, AFunctionThatCallBackReturnsRunsOnceAsACoroutine)
{
    RecordingLuaState lua;
    ASSERT_EQ(lua.Run("got, runs = nil, 0\n"
                      "CallBack = function(m) got = m\n"
                      "  return function() runs = runs + 1; coroutine.yield(); runs = runs + 100 end end"),
              "");
    SendToCallBack("SetExposure:%5", lua.L());
    ASSERT_EQ(lua.Run("assert(got == 'SetExposure:%5', got); assert(runs == 1, runs)"), "");
}

TEST(Replies, EachReplySendsTheNameAndItsSuffix)
{
    RecordingLuaState lua;
    ReplyOK("SetExposure", lua.L());
    ReplyFail("SetExposure", lua.L());
    ReplyFalse("GetAutoExposure", lua.L());
    ReplyUnsupportedFormat("GetAutoExposure", lua.L());
    EXPECT_THAT(lua.Messages(), ElementsAre("SetExposure:OK", "SetExposure:FAIL", "GetAutoExposure:FALSE",
                                            "GetAutoExposure:FAIL - Only RGB or Gray images supported."));
}

// A name of 1999 characters leaves no room for ":OK", and alone it is already past the longest
// message that can be delivered. The two reports are as many as a message of 1956 characters
// gives, so the lost suffix adds none.
TEST(Replies, ANameThatFillsTheBufferIsSentAloneAndNeverArrives)
{
    RecordingLuaState lua;
    const std::string name(1999, 'n');
    testing::internal::CaptureStderr();
    ReplyOK(name.c_str(), lua.L());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountOccurrences(errors, "Error:String too long\n"), 2);
    EXPECT_THAT(lua.Messages(), IsEmpty());
}

}  // namespace
