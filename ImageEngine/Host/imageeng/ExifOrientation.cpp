/*
 * Reads the orientation straight from the raw EXIF bytes and offers it to Lua. The bytes come from
 * the FileFacts attached to the bitmap handle, and whatever cannot be read gives 1. Offsets are
 * checked against the block's size before they are read.
 */
#include "ExifOrientation.h"

#include <cstdint>

#include "FileFactsHandles.h"
#include "LBitmap.h"

unsigned ExifOrientation(const std::vector<unsigned char>& exif)
{
    const std::size_t size = exif.size();
    if (size < 8) {
        return 1;
    }
    const bool little = exif[0] == 'I' && exif[1] == 'I';
    if (!little && !(exif[0] == 'M' && exif[1] == 'M')) {
        return 1;
    }
    const auto read16 = [&](std::size_t at) -> std::uint32_t {
        // The bytes 12 01 after "II" and 01 12 after "MM" both give 0x0112.
        return little ? exif[at] | exif[at + 1] << 8 : exif[at] << 8 | exif[at + 1];
    };
    const auto read32 = [&](std::size_t at) -> std::uint32_t {
        return little ? read16(at) | read16(at + 2) << 16 : read16(at) << 16 | read16(at + 2);
    };
    if (read16(2) != 42) {
        return 1;
    }
    // 64 bits, so an offset near the 32-bit limit cannot wrap in the checks below.
    const std::uint64_t ifd = read32(4);
    if (ifd + 2 > size) {
        return 1;
    }
    const std::uint32_t entries = read16(static_cast<std::size_t>(ifd));
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = ifd + 2 + std::uint64_t(12) * i;
        if (entry + 12 > size) {
            return 1;
        }
        const auto at = static_cast<std::size_t>(entry);
        // Orientation: tag 0x0112, type SHORT (3), one value, held in place.
        if (read16(at) == 0x0112) {
            // A SHORT fills the first two bytes of the four-byte value field in either byte order.
            const std::uint32_t value = read16(at + 8);
            return read16(at + 2) == 3 && read32(at + 4) == 1 && value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

namespace {

int ImageOrientation(lua_State* L)
{
    luaL_checkudata(L, 1, LBITMAP_METATABLE);
    const FileFacts* facts = FileFactsOf(L, 1);
    lua_pushinteger(L, facts ? static_cast<lua_Integer>(ExifOrientation(facts->metadata.exif)) : 1);
    return 1;
}

}  // namespace

void RegisterOrientationGlobal(lua_State* L)
{
    const luaL_Reg globals[] = {
        {"ImageOrientation", ImageOrientation},
        {nullptr, nullptr},
    };
    lua_pushglobaltable(L);
    luaL_setfuncs(L, globals, 0);
    lua_pop(L, 1);
}
