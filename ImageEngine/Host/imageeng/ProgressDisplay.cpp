#include "ProgressDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

constexpr int kBarWidth = 30;

bool g_barShown = false;

void DrawBar(const char* message, const char* marker)
{
    const int percent = std::atoi(marker + 2);
    const int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    const int filled = clamped * kBarWidth / 100;
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) {
        bar[i] = i < filled ? '#' : '-';
    }
    bar[kBarWidth] = '\0';
    // Drawn over the last bar, then its leftover cleared: never a blank line between.
    std::fprintf(stderr, "\r%.*s [%s] %3d%%\033[K", static_cast<int>(marker - message), message, bar, clamped);
    std::fflush(stderr);
    g_barShown = true;
}

int TerminalCallBack(lua_State* L)
{
    const char* message = luaL_checkstring(L, 1);
    const char* marker = std::strstr(message, ":%");
    if (marker) {
        DrawBar(message, marker);
    } else {
        std::fprintf(stderr, "%s%s%s\n", g_barShown ? "\r" : "", message, g_barShown ? "\033[K" : "");
        g_barShown = false;
    }
    return 0;
}

// What a terminal keeps once the bar is gone: the final statuses. A line
// for each band would bury them in a log.
int PlainCallBack(lua_State* L)
{
    const char* message = luaL_checkstring(L, 1);
    if (!std::strstr(message, ":%")) {
        std::fprintf(stderr, "%s\n", message);
    }
    return 0;
}

int QuietCallBack(lua_State*) { return 0; }

}  // namespace

void PushDefaultCallBack(lua_State* L, bool quiet)
{
    if (quiet) {
        lua_pushcfunction(L, QuietCallBack);
    } else if (isatty(STDERR_FILENO)) {
        lua_pushcfunction(L, TerminalCallBack);
    } else {
        lua_pushcfunction(L, PlainCallBack);
    }
}
