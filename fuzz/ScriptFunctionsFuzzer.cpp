// The script functions SetExposure and GetAutoExposure, called through a Lua
// state set up as the engine sets it up, with arguments of arbitrary shape
// (any type, tables of any entries, handles of every pixel format, empty
// handles, other userdata) on small bitmaps, tall enough for several bands.
// The input also chooses the script's CallBack (missing, recording,
// cancelling, failing, calling the functions again), a cancellation before
// a call and a GlobalAlloc that fails.
//
// Checked beyond the sanitizers:
// - a call returns at most one result: SetExposure an LBitmap of format 3
//   or 5, GetAutoExposure a table of six numbers of the promised form;
// - with a recording CallBack, a call that returns sends its final status
//   last: ":OK" with a result, ":FAIL..." or ":FALSE" without;
// - the bitmaps passed in are never changed;
// - nothing is left after lua_close: no engine block (and, under
//   LeakSanitizer, no heap block).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include <lua.hpp>

#include "EngineBitmaps.h"
#include "EngineTesting.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "ScriptFuzzArguments.h"
#include "LBitmap.h"
#include "Win32Platform.h"

extern "C" int register_in_engine(lua_State* L);

namespace {

constexpr unsigned kMaxCalls = 3;
constexpr unsigned kMaxArguments = 4;

enum class CallBackShape { Missing, Recording, Cancelling, Failing, Reentrant, Count };

// What the recording CallBacks saw; reached through their upvalue.
struct Recorder {
    std::string last;
    unsigned messages = 0;
    HANDLE cancelEvent = nullptr;  // Cancelling: signalled at the first progress message
};

int RecordingCallBack(lua_State* L)
{
    auto* recorder = static_cast<Recorder*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (const char* message = lua_tostring(L, 1)) {
        recorder->last = message;
        ++recorder->messages;
        if (recorder->cancelEvent && std::strstr(message, ":%")) {
            SetEvent(recorder->cancelEvent);
        }
    }
    return 0;
}

// register_in_engine prints its line on stdout; the fuzzer runs it for every
// input, so the line goes nowhere.
void RegisterPlugin(lua_State* L)
{
    struct Discard : std::streambuf {
        int overflow(int c) override { return c; }
    } discard;
    std::streambuf* original = std::cout.rdbuf(&discard);
    const int result = register_in_engine(L);
    std::cout.rdbuf(original);
    std::cout.clear();
    FUZZ_CHECK(result == 0, "register_in_engine returned %d", result);
}

void InstallCallBack(lua_State* L, CallBackShape shape, Recorder& recorder)
{
    switch (shape) {
    case CallBackShape::Missing:
    case CallBackShape::Count:
        return;
    case CallBackShape::Recording:
    case CallBackShape::Cancelling:
        lua_pushlightuserdata(L, &recorder);
        lua_pushcclosure(L, RecordingCallBack, 1);
        lua_setglobal(L, "CallBack");
        return;
    case CallBackShape::Failing:
        luaL_dostring(L, "function CallBack(message) error('CallBack failed on ' .. message) end");
        return;
    case CallBackShape::Reentrant:
        // Calls both functions again on the first bitmap, one level deep.
        luaL_dostring(L,
                      "local depth = 0\n"
                      "function CallBack(message)\n"
                      "  if depth > 0 or b1 == nil then return end\n"
                      "  depth = depth + 1\n"
                      "  pcall(function() SetExposure(b1, GetAutoExposure(b1) or {0, 0, 1, 0, 30, 0}) end)\n"
                      "  depth = depth - 1\n"
                      "end\n");
        return;
    }
}

void CheckResults(lua_State* L, const char* name, int base, const CallBackShape shape, const Recorder& recorder,
                  unsigned messagesBefore)
{
    const int results = lua_gettop(L) - base;
    FUZZ_CHECK(results == 0 || results == 1, "%s returned %d results", name, results);
    const bool setExposure = std::strcmp(name, "SetExposure") == 0;
    if (results == 1) {
        if (setExposure) {
            auto* handle = static_cast<LBitmap*>(luaL_testudata(L, -1, LBITMAP_METATABLE));
            FUZZ_CHECK(handle && handle->bitmap, "SetExposure returned no bitmap");
            const ImageFormat format = handle->bitmap->GetFormat();
            FUZZ_CHECK(format == IF_RGB24 || format == IF_GRAY8, "SetExposure returned format %d",
                       static_cast<int>(format));
        } else {
            FUZZ_CHECK(lua_type(L, -1) == LUA_TTABLE, "GetAutoExposure returned a %s", luaL_typename(L, -1));
            lua_Number v[7] = {};
            for (int i = 1; i <= 6; ++i) {
                lua_rawgeti(L, -1, i);
                FUZZ_CHECK(lua_type(L, -1) == LUA_TNUMBER, "entry %d of the suggestion is a %s", i,
                           luaL_typename(L, -1));
                v[i] = lua_tonumber(L, -1);
                lua_pop(L, 1);
            }
            FUZZ_CHECK(v[3] == 1.0 && v[4] == 0 && v[6] == 0 && (v[5] == 0 || v[5] == 30 || v[5] == 50 || v[5] == 70),
                       "suggestion %g %g %g %g %g %g", v[1], v[2], v[3], v[4], v[5], v[6]);
        }
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kLastResult);
    }
    if (shape != CallBackShape::Recording && shape != CallBackShape::Cancelling) {
        return;
    }
    FUZZ_CHECK(recorder.messages > messagesBefore, "%s sent no status", name);
    const std::string ok = std::string(name) + ":OK";
    if (results == 1) {
        FUZZ_CHECK(recorder.last == ok, "%s returned a result after '%s'", name, recorder.last.c_str());
    } else {
        const std::string fail = std::string(name) + ":FAIL";
        FUZZ_CHECK(recorder.last.compare(0, fail.size(), fail) == 0 || recorder.last == std::string(name) + ":FALSE",
                   "%s returned nothing after '%s'", name, recorder.last.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const long liveBefore = EngineTesting::LiveGlobalBlocks();
    const auto shape = static_cast<CallBackShape>(in.Below(static_cast<unsigned>(CallBackShape::Count) - 1));
    const bool cancelBeforeCall = in.Byte() == 0xff;

    Recorder recorder;
    HANDLE event = nullptr;
    if (shape == CallBackShape::Cancelling || cancelBeforeCall) {
        char name[64];
        std::snprintf(name, sizeof name, "Local\\IMAGEENG_CANCELED_EVENT_%d", _getpid());
        event = CreateEventA(nullptr, TRUE, FALSE, name);
        FUZZ_CHECK(event, "cannot create the cancellation event");
        ResetEvent(event);
    }
    if (shape == CallBackShape::Cancelling) {
        recorder.cancelEvent = event;
    }

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    RegisterBitmapType(L);
    RegisterPlugin(L);
    InstallCallBack(L, shape, recorder);
    std::vector<Bitmap> bitmaps = CreateBitmaps(L, in);

    const unsigned calls = 1 + in.Below(kMaxCalls - 1);
    for (unsigned c = 0; c < calls; ++c) {
        const char* name = in.Flag() ? "GetAutoExposure" : "SetExposure";
        unsigned failAt = in.Byte();
        failAt = failAt >= 1 && failAt <= 6 ? failAt : 0;
        if (event && cancelBeforeCall) {
            SetEvent(event);
        }
        lua_settop(L, 0);
        lua_getglobal(L, name);
        const unsigned arguments = in.Below(kMaxArguments);
        for (unsigned a = 0; a < arguments; ++a) {
            PushValue(L, in, bitmaps, false);
        }
        const unsigned messagesBefore = recorder.messages;
        EngineTesting::FailGlobalAllocAt(failAt);
        const int status = lua_pcall(L, static_cast<int>(arguments), LUA_MULTRET, 0);
        EngineTesting::FailGlobalAllocAt(0);
        if (status == LUA_OK) {
            CheckResults(L, name, 0, shape, recorder, messagesBefore);
        } else {
            FUZZ_CHECK(lua_type(L, -1) == LUA_TSTRING, "%s raised a %s", name, luaL_typename(L, -1));
        }
        if (event) {
            ResetEvent(event);
        }
        for (const Bitmap& b : bitmaps) {
            FUZZ_CHECK(BytesOf(*b.bitmap) == b.bytes, "%s changed a bitmap it was given", name);
        }
    }
    lua_close(L);
    if (event) {
        CloseHandle(event);
    }
    FUZZ_CHECK(EngineTesting::LiveGlobalBlocks() == liveBefore, "%ld engine blocks left after lua_close",
               EngineTesting::LiveGlobalBlocks() - liveBefore);
    return 0;
}
