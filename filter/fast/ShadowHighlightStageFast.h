// The vector forms of the value plane and of the end of the shadow/highlight
// stage, for whatever instruction set the processor offers: the same bytes as
// the plain loops (ShadowHighlightStage.h). The new values and the rescale of
// the colour bytes are one pass; `surround` is only read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ShadowHighlightStage.h"

const ShadowHighlightStageLoops& FastShadowHighlightStageLoops();

// factors[i] = newValues[i] x 4096 / max(values[i], 1) as the write-back
// takes it, for the exhaustive check of its exactness.
void FastRescaleFactors(const std::uint8_t* values, const std::uint8_t* newValues, std::uint32_t* factors,
                        std::size_t count);
