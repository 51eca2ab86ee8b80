// Per-channel level counts in which each pixel counts by its weight 0..255,
// read from a gray bitmap of the same size: the engine's :histogram(alpha),
// so that transparent pixels do not count and half-transparent ones count
// half.
#pragma once

#include "BitmapBuffer.h"
#include "LevelCounts.h"

// Fills `levels` with, at each level, the sum of the weights of the pixels
// at it (a fully opaque pixel adds 255). False, with `levels` untouched,
// when `weights` is not a gray bitmap of the size of `bitmap`.
bool CountWeightedLevels(const BitmapBuffer& bitmap, const BitmapBuffer& weights, LevelCounts& levels);
