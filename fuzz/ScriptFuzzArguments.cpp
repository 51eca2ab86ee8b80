/*
 * Turns fuzz input into Lua values for the script functions under test. CreateBitmaps runs first:
 * it publishes filled bitmaps as globals and keeps a byte snapshot of each, which the caller
 * compares with a fresh BytesOf after a call. PushValue then builds arguments, drawing on those
 * globals and on the registry's last result. The same input bytes always have to be consumed in
 * the same order for a case to replay.
 */
#include "ScriptFuzzArguments.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "EngineBitmaps.h"
#include "FuzzCheck.h"
#include "LBitmap.h"

namespace {

constexpr unsigned kMaxTableEntries = 8;

// The parameter list in the shape scripts write it, its values chosen.
void PushParameterList(lua_State* L, FuzzInput& in)
{
    lua_createtable(L, 6, 0);
    for (int i = 1; i <= 6; ++i) {
        // Entry 3, where GetAutoExposure puts gamma, is always a float; the others are integers
        // unless their leading byte is 0xff.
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

// Passes nested as true to PushValue, which then pushes an integer instead of calling back here,
// so the recursion stops at one level.
void PushTable(lua_State* L, FuzzInput& in, const std::vector<Bitmap>& bitmaps)
{
    lua_newtable(L);
    const unsigned entries = in.Below(kMaxTableEntries);
    for (unsigned i = 1; i <= entries; ++i) {
        switch (in.Below(3)) {
        case 0:  // the next array index
            PushValue(L, in, bitmaps, true);
            // A nil value leaves this index empty, so the array part can have holes.
            lua_rawseti(L, -2, static_cast<lua_Integer>(i));
            break;
        case 1:  // a key of another kind: string, float or a far integer
            lua_pushfstring(L, "k%d", static_cast<int>(in.Byte()));
            PushValue(L, in, bitmaps, true);
            lua_rawset(L, -3);
            break;
        default: {
            const double key = in.Double();
            // Lua raises an error on a NaN key, and the arguments are built outside lua_pcall,
            // where that would abort the process.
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

}  // namespace

std::vector<std::uint8_t> BytesOf(const BitmapBuffer& bitmap)
{
    // Counts whole strides, so a write into the row padding shows up as a change too.
    const std::size_t count = std::size_t(bitmap.GetStride()) * bitmap.GetHeight();
    if (count == 0) {
        return {};
    }
    const unsigned char* rows = bitmap.Lock(0, bitmap.GetHeight());
    std::vector<std::uint8_t> bytes(rows, rows + count);
    bitmap.Unlock(rows);
    return bytes;
}

std::vector<Bitmap> CreateBitmaps(lua_State* L, FuzzInput& in)
{
    std::vector<Bitmap> bitmaps;
    const unsigned count = in.Below(kMaxBitmaps);
    for (unsigned i = 0; i < count; ++i) {
        const auto format = static_cast<ImageFormat>(in.Below(5));
        const bool tall = in.Flag();
        // A height of 400 gives bands of 400 / 50 = 8 rows, the least MakeBandPlan accepts; 399
        // would truncate to 7 and run as one band. Other bitmaps may have no rows or columns.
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
        // Pops the handle and keeps it reachable; the returned vector only borrows the bitmap
        // pointer, so it must not be used after lua_close.
        lua_setglobal(L, name.c_str());
        bitmaps.push_back({handle->bitmap, BytesOf(*handle->bitmap)});
    }
    return bitmaps;
}

// Leaves exactly one value on the stack in every case, as the caller's argument count and
// PushTable's relative indices require.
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
        // Yields nil when fewer bitmaps were created.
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
        // Nil until a call has returned a result; afterwards the same object, not a copy.
        lua_getfield(L, LUA_REGISTRYINDEX, kLastResult);
        return;
    default:
        PushParameterList(L, in);
        return;
    }
}
