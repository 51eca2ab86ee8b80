// Script globals of the host.
//
// Lua errors are a longjmp: every function here checks its arguments before
// it calls into C++ code that owns objects, and that code (ImageTransfer,
// the plug-in loader) returns before the next Lua call.
#include "ScriptGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "EngineBitmaps.h"
#include "FileFactsHandles.h"
#include "FileQueries.h"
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

// The `alpha` option of LoadBitmap: true for "separate", false for "keep"
// or none.
bool SeparateAlphaOption(lua_State* L, int options)
{
    if (lua_isnoneornil(L, options)) {
        return false;
    }
    luaL_checktype(L, options, LUA_TTABLE);
    lua_getfield(L, options, "alpha");
    const char* mode = lua_tostring(L, -1);
    const bool absent = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (absent || (mode && std::strcmp(mode, "keep") == 0)) {
        return false;
    }
    if (mode && std::strcmp(mode, "separate") == 0) {
        return true;
    }
    return luaL_argerror(L, options, "alpha must be \"separate\" or \"keep\"") != 0;
}

// LoadBitmap(path [, {alpha = "separate"}]) -> bitmap [, alpha] | nil, message
int LoadBitmap(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    const bool separateAlpha = SeparateAlphaOption(L, 2);
    lua_settop(L, 2);
    LBitmap* colour = NewBitmapHandle(L);       // 3
    LBitmap* alpha = NewBitmapHandle(L);        // 4
    FileFacts** facts = NewFileFactsHandle(L);  // 5
    LoadedBitmap loaded;
    char error[kMessageSize];
    if (!LoadBitmapFile(path, separateAlpha, loaded, error, sizeof error)) {
        return PushFailure(L, error);
    }
    colour->bitmap = loaded.colour;
    alpha->bitmap = loaded.alpha;
    *facts = loaded.facts;
    AttachFileFacts(L, 3, 5);
    lua_pushvalue(L, 3);
    if (!separateAlpha) {
        return 1;
    }
    if (loaded.alpha) {
        lua_pushvalue(L, 4);
    } else {
        lua_pushnil(L);
    }
    return 2;
}

// Reads SaveBitmap's third argument: a quality, or a table of options.
void ReadSaveOptions(lua_State* L, const BitmapBuffer& bitmap, BitmapSaveRequest& request)
{
    constexpr int kOptions = 3;
    if (!lua_istable(L, kOptions)) {
        const std::int64_t quality = optInteger64(L, kOptions, 0);
        luaL_argcheck(L, quality >= 0 && quality <= 100, kOptions, "quality must lie in 0..100");
        request.quality = static_cast<int>(quality);
        return;
    }
    lua_getfield(L, kOptions, "quality");
    if (!lua_isnil(L, -1)) {
        // Read as a number, so that 50.5 is refused on every Lua version.
        int isNumber = 0;
        const lua_Number quality = lua_tonumberx(L, -1, &isNumber);
        luaL_argcheck(L, isNumber && quality >= 1 && quality <= 100 && std::floor(quality) == quality, kOptions,
                      "quality must be an integer in 1..100");
        request.quality = static_cast<int>(quality);
    }
    lua_pop(L, 1);

    lua_getfield(L, kOptions, "subsampling");
    if (!lua_isnil(L, -1)) {
        const char* text = lua_tostring(L, -1);
        if (text && std::strcmp(text, "444") == 0) {
            request.subsampling = ChromaSubsampling::S444;
        } else if (text && std::strcmp(text, "422") == 0) {
            request.subsampling = ChromaSubsampling::S422;
        } else if (text && std::strcmp(text, "420") == 0) {
            request.subsampling = ChromaSubsampling::S420;
        } else {
            luaL_argerror(L, kOptions, "subsampling must be 444, 422 or 420");
        }
    }
    lua_pop(L, 1);

    lua_getfield(L, kOptions, "optimize");
    if (!lua_isnil(L, -1)) {
        luaL_argcheck(L, lua_isboolean(L, -1), kOptions, "optimize must be true or false");
        request.optimizeJpegCoding = lua_toboolean(L, -1) != 0;
    }
    lua_pop(L, 1);

    // nil: as the source was (with metadata = a bitmap loaded from a JPEG).
    lua_getfield(L, kOptions, "progressive");
    if (!lua_isnil(L, -1)) {
        luaL_argcheck(L, lua_isboolean(L, -1), kOptions, "progressive must be true or false");
        request.jpegScans = lua_toboolean(L, -1) ? JpegScans::Progressive : JpegScans::Baseline;
    }
    lua_pop(L, 1);

    lua_getfield(L, kOptions, "metadata");
    if (lua_toboolean(L, -1)) {
        luaL_argcheck(L, luaL_testudata(L, -1, LBITMAP_METATABLE) != nullptr, kOptions,
                      "metadata must be the bitmap whose file's metadata to keep");
        request.metadataFrom = FileFactsOf(L, -1);
    }
    lua_pop(L, 1);

    // The alpha bitmap stays referenced by the options table for the call.
    lua_getfield(L, kOptions, "alpha");
    if (!lua_isnil(L, -1)) {
        auto* alpha = static_cast<LBitmap*>(luaL_testudata(L, -1, LBITMAP_METATABLE));
        luaL_argcheck(L, alpha && alpha->bitmap && alpha->bitmap->GetFormat() == IF_GRAY8, kOptions,
                      "alpha must be a gray bitmap (format 5)");
        luaL_argcheck(
            L, alpha->bitmap->GetWidth() == bitmap.GetWidth() && alpha->bitmap->GetHeight() == bitmap.GetHeight(),
            kOptions, "alpha must have the size of the bitmap");
        request.alpha = alpha->bitmap;
    }
    lua_pop(L, 1);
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
bool SaveWithText(lua_State* L, const BitmapBuffer& bitmap, const char* path, BitmapSaveRequest request, int index,
                  char* error, std::size_t errorSize)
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
    request.text = text.data();
    request.textCount = text.size();
    return SaveBitmapFile(bitmap, path, request, error, errorSize);
}

// SaveBitmap(bitmap, path [, quality | {quality, subsampling, optimize, progressive, metadata, alpha} [, text]])
//   -> true | nil, message
// `text`: {key = value, ...} written as PNG text entries.
int SaveBitmap(lua_State* L)
{
    auto* block = static_cast<LBitmap*>(luaL_checkudata(L, 1, LBITMAP_METATABLE));
    const char* path = luaL_checkstring(L, 2);
    luaL_argcheck(L, block->bitmap != nullptr, 1, "the handle holds no bitmap");
    BitmapSaveRequest request;
    ReadSaveOptions(L, *block->bitmap, request);
    CheckTextTable(L, 4);
    // After Ctrl-C nothing more is written.
    if (interrupts::Interrupted()) {
        return luaL_error(L, "%s", interrupts::kInterruptedMessage);
    }
    char error[kMessageSize];
    if (!SaveWithText(L, *block->bitmap, path, request, 4, error, sizeof error)) {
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
    const bool shown = lua_toboolean(L, lua_upvalueindex(1)) != 0;
    if (plugins::Register(L, entry, shown) != LUA_OK) {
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

void RegisterScriptGlobals(lua_State* L, bool quiet, bool showRegistration)
{
    const luaL_Reg globals[] = {
        {"LoadBitmap", LoadBitmap},       {"SaveBitmap", SaveBitmap}, {"NewBitmap", NewBitmap},
        {"RequestCancel", RequestCancel}, {nullptr, nullptr},
    };
    // LoadPlugin keeps whether the plug-ins' registration output is shown.
    const luaL_Reg withRegistrationShown[] = {
        {"LoadPlugin", LoadPlugin},
        {nullptr, nullptr},
    };
    lua_pushglobaltable(L);
    luaL_setfuncs(L, globals, 0);
    lua_pushboolean(L, showRegistration);
    luaL_setfuncs(L, withRegistrationShown, 1);
    lua_pop(L, 1);
    RegisterFileFacts(L);
    RegisterFileQueries(L);
    PushDefaultCallBack(L, quiet);
    lua_setglobal(L, "CallBack");
}
