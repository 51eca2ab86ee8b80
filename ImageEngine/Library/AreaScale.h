// Resizing by area averaging: each target pixel is the mean of the source
// area it covers, partly covered source pixels weighted by their share, so
// a reduced image keeps every detail's share of the light (point sampling
// would drop most pixels and alias).
#pragma once

#include "BitmapBuffer.h"

// Fills `target` (any size of at least 1 x 1, the format of `source`) from
// `source`, every byte of a pixel averaged alike. False when the formats
// differ or either bitmap is empty.
bool ScaleByAreaAverage(const BitmapBuffer& source, BitmapBuffer& target);
