// SetExposure(bitmap, parameters): a corrected copy of the bitmap.
//
// Lua argument errors are a longjmp, so the parameter list and the bitmap are
// checked before any object with a destructor exists, and the filter lives
// in CorrectImage, whose frame no Lua error can cross: its Lua calls are the
// protected status deliveries. The handle is pushed after it has returned.
#include <lua.hpp>

#include "BandLoop.h"
#include "ExpcorrFilter.h"
#include "ImageInfo.h"
#include "LBitmap.h"
#include "LuaInteger.h"
#include "OutputStuff.h"
#include "PluginFunctions.h"
#include "ResultBitmap.h"

namespace {

const char kName[] = "SetExposure";

BandOutcome CorrectImage(lua_State* L, tagECFILTERINFO& filterInfo, tagECIMAGEINFO& imageInfo,
                         const BitmapBuffer& source, BitmapBuffer& result)
{
    CExpcorrFilter filter;
    if (filter.Create(&filterInfo, &imageInfo, 0, 0) == -1) {
        return BandOutcome::Failed;
    }
    return RunBands(L, kName, imageInfo.height, [&](unsigned int row, unsigned int rows, FilterStage stage) {
        const unsigned char* in = source.Lock(row, rows);
        unsigned char* out = result.Lock(row, rows);
        const unsigned long done = filter.Apply(rows, in, stage, out);
        source.Unlock(in);
        result.Unlock(out);
        return done != static_cast<unsigned long>(-1);
    });
}

// Reads the next entry of the traversal (the table below the key) and pops it.
std::int64_t NextInteger(lua_State* L)
{
    lua_next(L, -2);
    const std::int64_t value = checkInteger64(L, -1);
    lua_settop(L, -2);
    return value;
}

}  // namespace

int SetExposure(lua_State* L)
{
    tagECIMAGEINFO imageInfo{};
    tagECFILTERINFO filterInfo = DefaultFilterInfo();

    if (lua_type(L, -1) != LUA_TTABLE) {
        if (lua_gettop(L) > 0) {
            lua_settop(L, -2);
        }
        ReplyFail(kName, L);
        return 0;
    }
    // The first six entries in traversal order; the keys are not looked at.
    // A Lua integer is narrowed to 32 bits by keeping its low 32 bits, the
    // same on every Lua version.
    lua_pushnil(L);
    filterInfo.brightness = static_cast<std::int32_t>(NextInteger(L));
    filterInfo.contrast = static_cast<std::int32_t>(NextInteger(L));
    lua_next(L, -2);
    filterInfo.gamma = luaL_checknumber(L, -1);
    lua_settop(L, -2);
    filterInfo.highlights = static_cast<std::int32_t>(NextInteger(L));
    filterInfo.shadows = static_cast<std::int32_t>(NextInteger(L));
    filterInfo.invert = static_cast<std::int32_t>(NextInteger(L));
    lua_settop(L, -2);  // the key
    lua_settop(L, -2);  // the table

    BitmapBuffer* source = checkBitmap(L, kName);
    if (!source) {
        return 0;
    }
    imageInfo = ImageInfoOf(*source);

    BitmapBuffer* result = CreateResultBitmap(*source);
    if (!result) {
        ReplyFail(kName, L);
        return 0;
    }
    switch (CorrectImage(L, filterInfo, imageInfo, *source, *result)) {
    case BandOutcome::Done:
        pushBitmap(result, L);
        ReplyOK(kName, L);
        return 1;
    case BandOutcome::Failed:
        DeleteStoredBitmap(result);
        ReplyFail(kName, L);
        return 0;
    case BandOutcome::Canceled:
        DeleteStoredBitmap(result);
        ReplyFalse(kName, L);
        return 0;
    }
    return 0;
}
