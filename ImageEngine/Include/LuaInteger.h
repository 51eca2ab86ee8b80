// Integer arguments read the same way whichever Lua the engine runs.
//
// Lua 5.3 and 5.4 have integers of 64 bits and refuse, in luaL_checkinteger,
// any number without an exact integer value. Lua 5.2 has only floating-point
// numbers: its luaL_checkinteger truncates 1.5 to 1 and converts 1e300 or
// NaN through an undefined cast, and its lua_Integer has 32 bits on 32-bit
// targets. On 5.2 this reads a number, or a string that converts to one, as
// the 64-bit integer 5.3 would give and raises 5.3's errors otherwise.
#pragma once

#include <cmath>
#include <cstdint>

#include <lua.hpp>

// The argument at `arg` as a 64-bit integer, or a Lua argument error:
// "number has no integer representation" for a number that is not integral
// or lies outside -2^63..2^63 - 1, "number expected, got ..." for the rest.
inline std::int64_t checkInteger64(lua_State* L, int arg)
{
#if LUA_VERSION_NUM >= 503
    static_assert(sizeof(lua_Integer) == sizeof(std::int64_t), "Lua 5.3 or 5.4 built with 64-bit integers");
    return static_cast<std::int64_t>(luaL_checkinteger(L, arg));
#else
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, arg, &isNumber);
    if (!isNumber) {
        luaL_checknumber(L, arg);  // raises "number expected, got ..."
        return 0;
    }
    // 2^63 is exact as a double; every integral double in [-2^63, 2^63) fits.
    const lua_Number limit = 9223372036854775808.0;
    if (!(value >= -limit && value < limit) || std::floor(value) != value) {
        luaL_argerror(L, arg, "number has no integer representation");
        return 0;
    }
    return static_cast<std::int64_t>(value);
#endif
}

// The same for an optional argument: `fallback` when it is absent or nil.
inline std::int64_t optInteger64(lua_State* L, int arg, std::int64_t fallback)
{
    return lua_isnoneornil(L, arg) ? fallback : checkInteger64(L, arg);
}
