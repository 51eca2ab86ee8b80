// Between image files and engine bitmaps. Both run all their C++ work inside
// and leave nothing alive on return, so the Lua functions that call them
// can raise errors freely afterwards.
#pragma once

#include <cstddef>
#include <vector>

#include "BitmapBuffer.h"

// A new engine bitmap with the file's pixels, or null with a message.
BitmapBuffer* LoadBitmapFile(const char* path, char* error, std::size_t errorSize);
// True when the file was written completely; false with a message otherwise.
// `text` holds PNG text entries as key, value pairs (an even count of strings).
bool SaveBitmapFile(const BitmapBuffer& bitmap, const char* path, int quality, const std::vector<const char*>& text,
                    char* error, std::size_t errorSize);
