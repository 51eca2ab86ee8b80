// Script globals of the host.
//
// Lua errors are a longjmp: every function here checks its arguments before
// it calls into C++ code that owns objects, and that code (ImageTransfer,
// the plug-in loader) returns before the next Lua call.
#include "ScriptGlobals.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "EngineBitmaps.h"
#include "ImageTransfer.h"
#include "Interrupts.h"
#include "LBitmap.h"
#include "LuaInteger.h"
#include "PluginLoader.h"
#include "PluginRegistration.h"
#include "ProgressDisplay.h"

namespace {

constexpr std::size_t kMessageSize = 1024;
// Bitmaps that scripts create are zero-filled at once; beyond this a typo
// would rather exhaust the machine than make an image.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t(1) << 32;

int PushFailure(lua_State* L, const char* message)
{
    lua_pushnil(L);
    lua_pushstring(L, message);
    return 2;
}

// LoadBitmap(path) -> bitmap | nil, message
int LoadBitmap(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    LBitmap* block = NewBitmapHandle(L);
    char error[kMessageSize];
    block->bitmap = LoadBitmapFile(path, error, sizeof error);
    if (!block->bitmap) {
        return PushFailure(L, error);
    }
    return 1;
}

// Raises unless the value at `index` is nil or a table of strings keyed by strings.
void CheckTextTable(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index)) {
        return;
    }
    luaL_checktype(L, index, LUA_TTABLE);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) {
            luaL_argerror(L, index, "text entries must be strings keyed by strings");
        }
        lua_pop(L, 1);
    }
}

// Saves with the checked text table at `index`; raises nothing, and its
// vectors are gone when it returns.
bool SaveWithText(lua_State* L, const BitmapBuffer& bitmap, const char* path, int quality, int index, char* error,
                  std::size_t errorSize)
{
    std::vector<std::pair<const char*, const char*>> entries;
    if (lua_istable(L, index)) {
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            entries.emplace_back(lua_tostring(L, -2), lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    // Table order is arbitrary; the file's is by key.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    std::vector<const char*> text;
    for (const auto& entry : entries) {
        text.push_back(entry.first);
        text.push_back(entry.second);
    }
    return SaveBitmapFile(bitmap, path, quality, text, error, errorSize);
}

// SaveBitmap(bitmap, path [, quality [, text]]) -> true | nil, message
// `text`: {key = value, ...} written as PNG text entries.
int SaveBitmap(lua_State* L)
{
    auto* block = static_cast<LBitmap*>(luaL_checkudata(L, 1, LBITMAP_METATABLE));
    const char* path = luaL_checkstring(L, 2);
    const std::int64_t quality = optInteger64(L, 3, 0);
    luaL_argcheck(L, quality >= 0 && quality <= 100, 3, "quality must lie in 0..100");
    luaL_argcheck(L, block->bitmap != nullptr, 1, "the handle holds no bitmap");
    CheckTextTable(L, 4);
    // After Ctrl-C nothing more is written.
    if (interrupts::Interrupted()) {
        return luaL_error(L, "interrupted");
    }
    char error[kMessageSize];
    if (!SaveWithText(L, *block->bitmap, path, static_cast<int>(quality), 4, error, sizeof error)) {
        return PushFailure(L, error);
    }
    lua_pushboolean(L, 1);
    return 1;
}

// NewBitmap(width, height, format [, stride]) -> zero-filled bitmap | nil, message
int NewBitmap(lua_State* L)
{
    const std::int64_t width = checkInteger64(L, 1);
    const std::int64_t height = checkInteger64(L, 2);
    const std::int64_t format = checkInteger64(L, 3);
    luaL_argcheck(L, width >= 0 && width <= 0x7FFFFFFF, 1, "width out of range");
    luaL_argcheck(L, height >= 0 && height <= 0x7FFFFFFF, 2, "height out of range");
    luaL_argcheck(L, format >= IF_XRGB32 && format <= IF_GRAY8, 3, "format must be 0..5");
    const auto imageFormat = static_cast<ImageFormat>(format);
    const std::int64_t row = width * static_cast<std::int64_t>(BytesPerPixel(imageFormat));
    const std::int64_t stride = optInteger64(L, 4, row);
    luaL_argcheck(L, stride >= row, 4, "stride smaller than a row of pixels");
    luaL_argcheck(L, stride <= 0xFFFFFFFF, 4, "stride out of range");
    if (stride * height > kMaxBitmapBytes) {
        return PushFailure(L, "bitmap too large");
    }
    LBitmap* block = NewBitmapHandle(L);
    block->bitmap = CreateEngineBitmap(static_cast<unsigned>(width), static_cast<unsigned>(height),
                                       static_cast<unsigned>(stride), imageFormat, 0);
    if (!block->bitmap) {
        return PushFailure(L, "not enough memory for the bitmap");
    }
    return 1;
}

// LoadPlugin(path) -> true | nil, message
int LoadPlugin(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    char error[kMessageSize];
    plugins::EntryPoint entry = plugins::Open(path, error, sizeof error);
    if (!entry) {
        return PushFailure(L, error);
    }
    const bool quiet = lua_toboolean(L, lua_upvalueindex(1)) != 0;
    if (plugins::Register(L, entry, quiet) != LUA_OK) {
        return lua_error(L);
    }
    lua_pushboolean(L, 1);
    return 1;
}

// RequestCancel(): the running or next operation stops at its next band check.
int RequestCancel(lua_State*)
{
    interrupts::RequestCancel();
    return 0;
}

}  // namespace

void RegisterScriptGlobals(lua_State* L, bool quiet)
{
    const luaL_Reg globals[] = {
        {"LoadBitmap", LoadBitmap},       {"SaveBitmap", SaveBitmap}, {"NewBitmap", NewBitmap},
        {"RequestCancel", RequestCancel}, {nullptr, nullptr},
    };
    lua_pushglobaltable(L);
    luaL_setfuncs(L, globals, 0);
    lua_pop(L, 1);
    // LoadPlugin keeps `quiet` for the plug-ins' registration output.
    lua_pushboolean(L, quiet);
    lua_pushcclosure(L, LoadPlugin, 1);
    lua_setglobal(L, "LoadPlugin");
    PushDefaultCallBack(L, quiet);
    lua_setglobal(L, "CallBack");
}
