// The arguments the script-functions fuzz target passes: engine bitmaps made
// from the input, and values of any Lua type built around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lua.hpp>

#include "BitmapBuffer.h"
#include "FuzzInput.h"

constexpr unsigned kMaxBitmaps = 3;

// The registry field holding the last result a call returned, so that a later
// call can be given it.
constexpr char kLastResult[] = "fuzz.lastResult";

struct Bitmap {
    BitmapBuffer* bitmap;
    std::vector<std::uint8_t> bytes;  // as created
};

std::vector<std::uint8_t> BytesOf(const BitmapBuffer& bitmap);

// Small bitmaps of every engine format as globals b1, b2, b3; a tall one
// (400 rows and more) is cut into bands.
std::vector<Bitmap> CreateBitmaps(lua_State* L, FuzzInput& in);

// One argument of any kind; a nested value is never itself a table.
void PushValue(lua_State* L, FuzzInput& in, const std::vector<Bitmap>& bitmaps, bool nested);
