// Methods of the engine's bitmap handles, for scripts:
//   :width() :height() :stride() :format()
//   :get(x, y) -> the pixel's bytes in memory order
//   :set(x, y, b0, ...) with one value 0..255 per byte of the pixel
//   :row(y) -> the row's pixel bytes as a string, :setrow(y, s)
//   :scaled(width, height) -> a new bitmap of that size, by area averaging
//   :histogram() -> red, green, blue (gray: one) tables of 256 counts, the
//                   count of level v at index v + 1
//   :histogram(weights) -> the same, each pixel counted by its weight 0..255
//                   in the gray bitmap `weights` of the same size (an alpha
//                   plane: transparent pixels count 0, opaque ones 255)
// Coordinates are 0-based; out-of-range values raise the argument error.
// Every Lua check runs before a row is locked, so an error never leaves a
// lock behind.
#include <cstring>

#include "AreaScale.h"
#include "BitmapMethods.h"
#include "EngineBitmaps.h"
#include "LBitmap.h"
#include "LevelCounts.h"
#include "LuaInteger.h"
#include "WeightedLevelCounts.h"

namespace {

BitmapBuffer& CheckBitmapHandle(lua_State* L)
{
    auto* block = static_cast<LBitmap*>(luaL_checkudata(L, 1, LBITMAP_METATABLE));
    if (!block->bitmap) {
        luaL_argerror(L, 1, "the handle holds no bitmap");
    }
    return *block->bitmap;
}

unsigned CheckCoordinate(lua_State* L, int argument, unsigned limit)
{
    const std::int64_t value = checkInteger64(L, argument);
    luaL_argcheck(L, value >= 0 && value < static_cast<std::int64_t>(limit), argument, "coordinate out of range");
    return static_cast<unsigned>(value);
}

int Width(lua_State* L)
{
    lua_pushinteger(L, CheckBitmapHandle(L).GetWidth());
    return 1;
}

int Height(lua_State* L)
{
    lua_pushinteger(L, CheckBitmapHandle(L).GetHeight());
    return 1;
}

int Stride(lua_State* L)
{
    lua_pushinteger(L, CheckBitmapHandle(L).GetStride());
    return 1;
}

int Format(lua_State* L)
{
    lua_pushinteger(L, CheckBitmapHandle(L).GetFormat());
    return 1;
}

int Get(lua_State* L)
{
    const BitmapBuffer& bitmap = CheckBitmapHandle(L);
    const unsigned x = CheckCoordinate(L, 2, bitmap.GetWidth());
    const unsigned y = CheckCoordinate(L, 3, bitmap.GetHeight());
    const unsigned bpp = BytesPerPixel(bitmap.GetFormat());
    luaL_checkstack(L, static_cast<int>(bpp), nullptr);
    unsigned char pixel[4];
    const unsigned char* row = bitmap.Lock(y, 1);
    std::memcpy(pixel, row + static_cast<std::size_t>(x) * bpp, bpp);
    bitmap.Unlock(row);
    for (unsigned i = 0; i < bpp; ++i) {
        lua_pushinteger(L, pixel[i]);
    }
    return static_cast<int>(bpp);
}

int Set(lua_State* L)
{
    BitmapBuffer& bitmap = CheckBitmapHandle(L);
    const unsigned x = CheckCoordinate(L, 2, bitmap.GetWidth());
    const unsigned y = CheckCoordinate(L, 3, bitmap.GetHeight());
    const unsigned bpp = BytesPerPixel(bitmap.GetFormat());
    unsigned char pixel[4];
    for (unsigned i = 0; i < bpp; ++i) {
        const int argument = 4 + static_cast<int>(i);
        const std::int64_t value = checkInteger64(L, argument);
        luaL_argcheck(L, value >= 0 && value <= 255, argument, "byte value out of range");
        pixel[i] = static_cast<unsigned char>(value);
    }
    unsigned char* row = bitmap.Lock(y, 1);
    std::memcpy(row + static_cast<std::size_t>(x) * bpp, pixel, bpp);
    bitmap.Unlock(row);
    return 0;
}

int Row(lua_State* L)
{
    const BitmapBuffer& bitmap = CheckBitmapHandle(L);
    const unsigned y = CheckCoordinate(L, 2, bitmap.GetHeight());
    const std::size_t bytes = static_cast<std::size_t>(bitmap.GetWidth()) * BytesPerPixel(bitmap.GetFormat());
    // The buffer comes from Lua first, so a memory error cannot strike with the row locked.
    luaL_Buffer buffer;
    char* out = luaL_buffinitsize(L, &buffer, bytes);
    const unsigned char* row = bitmap.Lock(y, 1);
    std::memcpy(out, row, bytes);
    bitmap.Unlock(row);
    luaL_pushresultsize(&buffer, bytes);
    return 1;
}

int SetRow(lua_State* L)
{
    BitmapBuffer& bitmap = CheckBitmapHandle(L);
    const unsigned y = CheckCoordinate(L, 2, bitmap.GetHeight());
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, 3, &length);
    const std::size_t bytes = static_cast<std::size_t>(bitmap.GetWidth()) * BytesPerPixel(bitmap.GetFormat());
    luaL_argcheck(L, length == bytes, 3, "the string must hold exactly one row of pixels");
    unsigned char* row = bitmap.Lock(y, 1);
    std::memcpy(row, text, bytes);
    bitmap.Unlock(row);
    return 0;
}

int Histogram(lua_State* L)
{
    const BitmapBuffer& bitmap = CheckBitmapHandle(L);
    LevelCounts levels;
    if (lua_isnoneornil(L, 2)) {
        CountLevels(bitmap, levels);
    } else {
        auto* weights = static_cast<LBitmap*>(luaL_checkudata(L, 2, LBITMAP_METATABLE));
        luaL_argcheck(L, weights->bitmap != nullptr, 2, "the handle holds no bitmap");
        luaL_argcheck(L, CountWeightedLevels(bitmap, *weights->bitmap, levels), 2,
                      "weights must be a gray bitmap (format 5) of the bitmap's size");
    }
    for (int channel = 0; channel < levels.channels; ++channel) {
        lua_createtable(L, 256, 0);
        for (int level = 0; level < 256; ++level) {
            lua_pushinteger(L, static_cast<lua_Integer>(levels.counts[channel][level]));
            lua_rawseti(L, -2, level + 1);
        }
    }
    return levels.channels;
}

int Scaled(lua_State* L)
{
    const BitmapBuffer& source = CheckBitmapHandle(L);
    const lua_Integer width = luaL_checkinteger(L, 2);
    const lua_Integer height = luaL_checkinteger(L, 3);
    luaL_argcheck(L, width >= 1 && width <= 65535, 2, "width out of range");
    luaL_argcheck(L, height >= 1 && height <= 65535, 3, "height out of range");
    luaL_argcheck(L, source.GetWidth() > 0 && source.GetHeight() > 0, 1, "an empty bitmap cannot be scaled");
    LBitmap* block = NewBitmapHandle(L);
    const ImageFormat format = source.GetFormat();
    const auto w = static_cast<unsigned>(width);
    const auto h = static_cast<unsigned>(height);
    block->bitmap = CreateEngineBitmap(w, h, w * BytesPerPixel(format), format, 0);
    if (!block->bitmap || !ScaleByAreaAverage(source, *block->bitmap)) {
        return luaL_error(L, "not enough memory for the scaled bitmap");
    }
    return 1;
}

int ToString(lua_State* L)
{
    auto* block = static_cast<LBitmap*>(luaL_checkudata(L, 1, LBITMAP_METATABLE));
    if (!block->bitmap) {
        lua_pushstring(L, "LBitmap (empty)");
    } else {
        lua_pushfstring(L, "LBitmap %dx%d format %d", static_cast<int>(block->bitmap->GetWidth()),
                        static_cast<int>(block->bitmap->GetHeight()), static_cast<int>(block->bitmap->GetFormat()));
    }
    return 1;
}

const luaL_Reg kMethods[] = {
    {"width", Width},   {"height", Height}, {"stride", Stride}, {"format", Format},       {"get", Get},
    {"set", Set},       {"row", Row},       {"setrow", SetRow}, {"histogram", Histogram}, {"scaled", Scaled},
    {nullptr, nullptr},
};

}  // namespace

void AddBitmapMethods(lua_State* L)
{
    luaL_newlib(L, kMethods);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, ToString);
    lua_setfield(L, -2, "__tostring");
}
