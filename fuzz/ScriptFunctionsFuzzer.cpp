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
#include <cmath>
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
#include "LBitmap.h"
#include "Win32Platform.h"

extern "C" int register_in_engine(lua_State* L);

namespace {

constexpr unsigned kMaxBitmaps = 3;
constexpr unsigned kMaxCalls = 3;
constexpr unsigned kMaxArguments = 4;
constexpr unsigned kMaxTableEntries = 8;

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

struct Bitmap {
    BitmapBuffer* bitmap;
    std::vector<std::uint8_t> bytes;  // as created
};

std::vector<std::uint8_t> BytesOf(const BitmapBuffer& bitmap)
{
    const std::size_t count = std::size_t(bitmap.GetStride()) * bitmap.GetHeight();
    if (count == 0) {
        return {};
    }
    const unsigned char* rows = bitmap.Lock(0, bitmap.GetHeight());
    std::vector<std::uint8_t> bytes(rows, rows + count);
    bitmap.Unlock(rows);
    return bytes;
}

// Small bitmaps of every engine format as globals b1, b2, b3; a tall one
// (400 rows and more) is cut into bands.
std::vector<Bitmap> CreateBitmaps(lua_State* L, FuzzInput& in)
{
    std::vector<Bitmap> bitmaps;
    const unsigned count = in.Below(kMaxBitmaps);
    for (unsigned i = 0; i < count; ++i) {
        const auto format = static_cast<ImageFormat>(in.Below(5));
        const bool tall = in.Flag();
        const unsigned width = tall ? 1 + in.Below(2) : in.Below(15);
        const unsigned height = tall ? 400 + in.Below(599) : in.Below(15);
        const unsigned stride = width * BytesPerPixel(format) + in.Below(3);
        LBitmap* handle = NewBitmapHandle(L);
        handle->bitmap = CreateEngineBitmap(width, height, stride, format, 0);
        FUZZ_CHECK(handle->bitmap, "no bitmap of %u x %u, stride %u, format %d", width, height, stride,
                   static_cast<int>(format));
        const std::size_t bytes = std::size_t(stride) * height;
        if (bytes != 0) {
            unsigned char* rows = handle->bitmap->Lock(0, height);
            in.Fill(rows, bytes);
            handle->bitmap->Unlock(rows);
        }
        const std::string name = "b" + std::to_string(i + 1);
        lua_setglobal(L, name.c_str());
        bitmaps.push_back({handle->bitmap, BytesOf(*handle->bitmap)});
    }
    return bitmaps;
}

const char kLastResult[] = "fuzz.lastResult";

void PushValue(lua_State* L, FuzzInput& in, const std::vector<Bitmap>& bitmaps, bool nested);

// The parameter list in the shape scripts write it, its values chosen.
void PushParameterList(lua_State* L, FuzzInput& in)
{
    lua_createtable(L, 6, 0);
    for (int i = 1; i <= 6; ++i) {
        if (i == 3) {
            lua_pushnumber(L, in.Double());
        } else if (in.Byte() == 0xff) {
            lua_pushnumber(L, in.Double());
        } else {
            lua_pushinteger(L, in.Int32());
        }
        lua_rawseti(L, -2, i);
    }
}

void PushTable(lua_State* L, FuzzInput& in, const std::vector<Bitmap>& bitmaps)
{
    lua_newtable(L);
    const unsigned entries = in.Below(kMaxTableEntries);
    for (unsigned i = 1; i <= entries; ++i) {
        switch (in.Below(3)) {
        case 0:  // the next array index
            PushValue(L, in, bitmaps, true);
            lua_rawseti(L, -2, static_cast<lua_Integer>(i));
            break;
        case 1:  // a key of another kind: string, float or a far integer
            lua_pushfstring(L, "k%d", static_cast<int>(in.Byte()));
            PushValue(L, in, bitmaps, true);
            lua_rawset(L, -3);
            break;
        default: {
            const double key = in.Double();
            if (std::isnan(key)) {
                break;  // not a valid key
            }
            lua_pushnumber(L, key);
            PushValue(L, in, bitmaps, true);
            lua_rawset(L, -3);
            break;
        }
        }
    }
}

void PushValue(lua_State* L, FuzzInput& in, const std::vector<Bitmap>& bitmaps, bool nested)
{
    static const char* const kStrings[] = {"1",  "1.5", "0x10", "1e300", "nan",
                                           "-0", " 7 ", "abc",  "",      "9223372036854775808"};
    switch (in.Below(13)) {
    case 0:
        lua_pushnil(L);
        return;
    case 1:
        lua_pushboolean(L, in.Flag());
        return;
    case 2:
        lua_pushinteger(L, in.Int32());
        return;
    case 3:
        lua_pushinteger(L, static_cast<lua_Integer>(in.Raw<std::int64_t>()));
        return;
    case 4:
        lua_pushnumber(L, in.Double());
        return;
    case 5: {
        const std::uint8_t pick = in.Byte();
        if (pick < sizeof kStrings / sizeof kStrings[0]) {
            lua_pushstring(L, kStrings[pick]);
        } else {
            const std::vector<std::uint8_t> bytes = in.Bytes(in.Below(12));
            lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        return;
    }
    case 6:
        if (nested) {
            lua_pushinteger(L, in.Int32());
        } else {
            PushTable(L, in, bitmaps);
        }
        return;
    case 7: {
        const unsigned index = in.Below(kMaxBitmaps - 1);
        const std::string name = "b" + std::to_string(index + 1);
        lua_getglobal(L, name.c_str());
        return;
    }
    case 8:
        NewBitmapHandle(L);  // a handle that holds no bitmap
        return;
    case 9:
        std::memset(lua_newuserdata(L, sizeof(LBitmap)), 0, sizeof(LBitmap));  // no metatable
        return;
    case 10:
        lua_pushlightuserdata(L, &in);
        return;
    case 11:
        lua_getfield(L, LUA_REGISTRYINDEX, kLastResult);
        return;
    default:
        PushParameterList(L, in);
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
