// Per-channel level counts of a bitmap: the engine's :histogram() method.
#pragma once

#include <cstdint>

#include "BitmapBuffer.h"

struct LevelCounts {
    int channels;  // 3: red, green, blue; 1: gray
    std::uint64_t counts[3][256];
};

// Counts every pixel's red, green and blue bytes (gray: its one byte); the
// fourth byte of the 4-byte formats (padding or alpha) is not counted.
void CountLevels(const BitmapBuffer& bitmap, LevelCounts& levels);
