// Status, progress and error reporting that every plug-in of the engine
// compiles in: bounded text buffers, delivery of a message to the script
// function CallBack under the engine's Lua lock, the final replies of an
// operation, cancellation through the engine's named event, throttled
// progress strings, and error reports to stderr and the shared log.
//
// Everything here is inline: each plug-in gets one copy of the routines and
// one copy of the progress throttle, however many of its files include this.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <lua.hpp>

#include "EngineLog.h"
#include "LuaLock.h"
#include "Win32Platform.h"

// Capacity of every status text buffer: 1999 characters and the terminator.
constexpr unsigned kOutputBufferSize = 2000;

// "Error:" and the text on stderr and in the log at ERROR, then a pause of
// 500 ms, so that a burst of errors cannot flood either.
inline void ReportError(const char* text)
{
    std::cerr << "Error:" << text << std::endl;
    OUTPUTSTUFF_LOG(log4cplus::ERROR_LOG_LEVEL, "Error:" << text);
    std::cerr.flush();
    Sleep(500);
}

// Appends as much of `text` as fits and keeps the buffer terminated. Returns
// the length of the string it tried to make: kOutputBufferSize or more means
// the text was cut (or the buffer held no terminator, and nothing was written).
inline unsigned AppendBounded(char (&buffer)[kOutputBufferSize], const char* text)
{
    const unsigned textLength = static_cast<unsigned>(std::strlen(text));
    unsigned used = 0;
    while (used < kOutputBufferSize && buffer[used] != '\0') {
        ++used;
    }
    if (used == kOutputBufferSize) {
        return kOutputBufferSize + textLength;
    }
    unsigned room = kOutputBufferSize - used;
    char* out = buffer + used;
    for (const char* in = text; *in != '\0' && room > 1; ++in, --room) {
        *out++ = *in;
    }
    *out = '\0';
    return used + textLength;
}

// Runs CallBack('message') in the script's Lua state under the engine's Lua
// lock. The message goes between the quotes as it is, so it must hold no
// quote, backslash or line break. Whatever the chunk or CallBack does wrong
// is caught and dropped; the stack is left as it was found.
inline void SendToCallBack(const char* message, lua_State* L)
{
    char script[kOutputBufferSize] = "coroutine.resume(coroutine.create(CallBack('";
    if (AppendBounded(script, message) >= kOutputBufferSize) {
        ReportError("String too long");
    }
    if (AppendBounded(script, "')))") >= kOutputBufferSize) {
        ReportError("String too long");
    }
    lock_for_Lua();
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, script) == 0) {
        lua_pcallk(L, 0, LUA_MULTRET, 0, 0, nullptr);
    }
    lua_settop(L, top);
    lock_for_Lua_release();
}

namespace outputstuff_detail {

// name + the suffix pieces, cut to the buffer without a report.
inline void SendStatus(const char* name, const char* piece1, const char* piece2, const char* piece3, lua_State* L)
{
    char text[kOutputBufferSize] = {};
    std::size_t length = 0;
    while (length < kOutputBufferSize - 1 && name[length] != '\0') {
        ++length;
    }
    std::memcpy(text, name, length);
    text[length] = '\0';
    AppendBounded(text, piece1);
    AppendBounded(text, piece2);
    AppendBounded(text, piece3);
    SendToCallBack(text, L);
}

}  // namespace outputstuff_detail

inline void ReplyOK(const char* name, lua_State* L) { outputstuff_detail::SendStatus(name, ":OK", "", "", L); }

inline void ReplyFail(const char* name, lua_State* L) { outputstuff_detail::SendStatus(name, ":FAIL", "", "", L); }

inline void ReplyUnsupportedFormat(const char* name, lua_State* L)
{
    outputstuff_detail::SendStatus(name, ":FAIL", " - ", "Only RGB or Gray images supported.", L);
}

inline void ReplyFalse(const char* name, lua_State* L) { outputstuff_detail::SendStatus(name, ":FALSE", "", "", L); }

// True when the engine has signalled its cancellation event since the last
// true answer; the answer consumes the signal. Polls without waiting.
inline bool Canceled()
{
    char name[64];
    std::snprintf(name, sizeof name, "Local\\IMAGEENG_CANCELED_EVENT_%d", _getpid());
    HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, name);
    if (!event) {
        return false;
    }
    if (WaitForSingleObject(event, 0) != WAIT_OBJECT_0) {
        CloseHandle(event);
        return false;
    }
    OUTPUTSTUFF_LOG(log4cplus::DEBUG_LOG_LEVEL, "Canceled() :" << name);
    ResetEvent(event);
    CloseHandle(event);
    return true;
}

namespace outputstuff_detail {

typedef boost::posix_time::ptime (*ProgressClock)();

inline boost::posix_time::ptime UniversalTime() { return boost::posix_time::microsec_clock::universal_time(); }

// The throttle of the progress strings: one state for the whole plug-in,
// shared by all operations, never reset. It has no lock: operations run on
// the engine's script thread.
struct ProgressThrottle {
    std::int32_t lastReportedPercent = -1;
    boost::posix_time::ptime lastReportTime;
    bool started = false;
    ProgressClock clock = &UniversalTime;  // tests substitute a clock they set
};

inline ProgressThrottle progressThrottle;

}  // namespace outputstuff_detail

// Before each band: false when the operation is cancelled (nothing is sent);
// otherwise sends name + ":%" + percent, unless the same percentage went out
// less than ten seconds ago, and returns true.
inline bool ReportProgress(const char* name, std::int32_t percent, lua_State* L)
{
    if (Canceled()) {
        return false;
    }
    outputstuff_detail::ProgressThrottle& throttle = outputstuff_detail::progressThrottle;
    if (!throttle.started) {
        throttle.lastReportTime = throttle.clock();
        throttle.started = true;
    }
    if (percent == throttle.lastReportedPercent && (throttle.clock() - throttle.lastReportTime).total_seconds() < 10) {
        return true;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(percent));
    char text[kOutputBufferSize] = {};
    std::size_t length = 0;
    while (length < kOutputBufferSize - 1 && name[length] != '\0') {
        ++length;
    }
    std::memcpy(text, name, length);
    AppendBounded(text, ":%");
    AppendBounded(text, number);
    SendToCallBack(text, L);
    throttle.lastReportedPercent = percent;
    throttle.lastReportTime = throttle.clock();
    return true;
}
