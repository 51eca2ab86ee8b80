// The bitmap argument check of the script functions.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EngineBitmaps.h"
#include "LBitmap.h"
#include "PluginFunctions.h"
#include "RecordingLuaState.h"

// The plug-in's script functions are not part of this test binary.
int SetExposure(lua_State*) { return 0; }
int GetAutoExposure(lua_State*) { return 0; }

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// GoogleTest builds a new fixture for each test, so no test sees the stack or the messages of
// another. The tests either call checkBitmap directly, when it should return, or through
// CallProtected, when it should raise a Lua error.
class CheckBitmap : public ::testing::Test {
protected:
    void SetUp() override { RegisterBitmapType(lua.L()); }

    // Pushes a handle of a new bitmap (or of null) under a marker value.
    BitmapBuffer* PushHandle(ImageFormat format, bool withBitmap = true)
    {
        // The marker shows how much checkBitmap pops: with exactly the handle gone, 99 is on top
        // again and the stack height is back to 1.
        lua_pushinteger(lua.L(), 99);
        LBitmap* block = NewBitmapHandle(lua.L());
        if (withBitmap) {
            block->bitmap = CreateEngineBitmap(3, 2, 3 * BytesPerPixel(format), format, 0);
        }
        return block->bitmap;
    }

    // checkBitmap in protected mode: the Lua error of a bad argument is
    // caught here, as the engine's pcall of the script would.
    struct Protected {
        // Stays null when the error leaves checkBitmap before it returns, since the assignment in
        // the called function is then never reached.
        BitmapBuffer* result = nullptr;
        bool raised = false;
    };
    // Expects the value under test on top of the stack and consumes it. After an error the message
    // is left there instead, so callers clear the stack.
    Protected CallProtected()
    {
        lua_State* L = lua.L();
        lua_pushcfunction(L, [](lua_State* inner) -> int {
            // The lambda has to be free of captures to convert to a lua_CFunction, so the address
            // for the result travels as the first argument. It is removed before the check, which
            // then finds the tested value alone on the stack.
            auto* out = static_cast<BitmapBuffer**>(lua_touserdata(inner, 1));
            lua_remove(inner, 1);
            *out = checkBitmap(inner, "GetAutoExposure");
            return 0;
        });
        // The two inserts build the order lua_pcall needs: the function goes below the value, then
        // the result pointer between them, giving function, pointer, value.
        lua_insert(L, -2);
        BitmapBuffer* result = nullptr;
        lua_pushlightuserdata(L, &result);
        lua_insert(L, -2);
        Protected outcome;
        outcome.raised = lua_pcall(L, 2, 0, 0) != 0;
        outcome.result = result;
        return outcome;
    }

    RecordingLuaState lua;
};

TEST_F(CheckBitmap, RgbAndGrayHandlesPassAndArePopped)
{
    for (ImageFormat format : {IF_RGB24, IF_GRAY8}) {
        lua_settop(lua.L(), 0);
        BitmapBuffer* bitmap = PushHandle(format);
        EXPECT_EQ(checkBitmap(lua.L(), "SetExposure"), bitmap);
        ASSERT_EQ(lua_gettop(lua.L()), 1);
        EXPECT_EQ(lua_tointeger(lua.L(), -1), 99);
    }
    EXPECT_THAT(lua.Messages(), IsEmpty());
}

TEST_F(CheckBitmap, OtherFormatsAndNullBitmapsGetTheUnsupportedReply)
{
    // These are handles of the right type with a pixel layout that is refused, so the outcome is a
    // reply and null, not a Lua error. The reply starts with the function name passed in.
    for (ImageFormat format : {IF_XRGB32, IF_BGRX32, IF_XBGR32, IF_BGR24}) {
        PushHandle(format);
        EXPECT_EQ(checkBitmap(lua.L(), "GetAutoExposure"), nullptr) << format;
    }
    PushHandle(IF_GRAY8, false);
    EXPECT_EQ(checkBitmap(lua.L(), "SetExposure"), nullptr);
    const std::string reply = "GetAutoExposure:FAIL - Only RGB or Gray images supported.";
    EXPECT_THAT(lua.Messages(),
                ElementsAre(reply, reply, reply, reply, "SetExposure:FAIL - Only RGB or Gray images supported."));
}

TEST_F(CheckBitmap, ValuesThatAreNoHandleRaiseTheArgumentError)
{
    lua_State* L = lua.L();
    // Static, so that the lambda can use its address without capturing it.
    static int lightTarget = 0;
    const std::function<void()> pushers[] = {
        [L] { lua_pushnumber(L, 3); },
        [L] { lua_pushstring(L, "bitmap"); },
        [L] { lua_newtable(L); },
        [L] { lua_pushlightuserdata(L, &lightTarget); },
        [L] { lua_newuserdata(L, sizeof(LBitmap)); },  // a full userdata of another type
    };
    for (const auto& push : pushers) {
        push();
        const Protected outcome = CallProtected();
        EXPECT_TRUE(outcome.raised);
        EXPECT_EQ(outcome.result, nullptr);
        lua_settop(L, 0);
    }
    // A value of the wrong type is reported through the Lua error alone; no reply is sent as well.
    EXPECT_THAT(lua.Messages(), IsEmpty());
}

TEST_F(CheckBitmap, AHandleFromPushBitmapYieldsTheSameBitmap)
{
    BitmapBuffer* bitmap = CreateEngineBitmap(4, 4, 12, IF_RGB24, 0);
    pushBitmap(bitmap, lua.L());
    EXPECT_EQ(checkBitmap(lua.L(), "SetExposure"), bitmap);
    // No marker was pushed here, so an empty stack shows that pushBitmap left just the handle and
    // checkBitmap took it away.
    EXPECT_EQ(lua_gettop(lua.L()), 0);
}

}  // namespace
