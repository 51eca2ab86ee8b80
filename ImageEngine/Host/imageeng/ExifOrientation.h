// The EXIF Orientation tag of a loaded image, for scripts that show an
// image the way viewers do (the corrected files keep their pixels as they
// were, with the tag).
#pragma once

#include <vector>

#include <lua.hpp>

// The Orientation value (1..8) in IFD0 of an EXIF block (the TIFF
// structure from its byte-order mark); 1 when the block is empty, damaged
// or has no valid tag.
unsigned ExifOrientation(const std::vector<unsigned char>& exif);

// ImageOrientation(bitmap) -> 1..8: the orientation its file's EXIF gives
// (1 for a bitmap from no file, or from a file without the tag).
void RegisterOrientationGlobal(lua_State* L);
