// The vector forms of the value plane and of the end of the shadow/highlight
// stage, for whatever
// instruction set the processor offers: the same bytes as LookupNewValues
// followed by WriteBackNewValues (ShadowHighlightStage.h), in one pass.
#pragma once

#include <cstddef>
#include <cstdint>

// Each pixel of `image` with value v (values) and smoothed value s
// (surround) takes the new value table[v * 256 + s]: gray as its level,
// colour by rescaling its colour bytes. false for a format code outside 0..5.
bool FastApplyNewValues(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                        const unsigned char* values, const unsigned char* surround, const unsigned char* table,
                        unsigned char* image);

// The value plane as BuildValuePlane (ShadowHighlightStage.h) takes it.
bool FastBuildValuePlane(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                         const unsigned char* image, unsigned char* values);

// factors[i] = newValues[i] x 4096 / max(values[i], 1) as the write-back
// takes it, for the exhaustive check of its exactness.
void FastRescaleFactors(const std::uint8_t* values, const std::uint8_t* newValues, std::uint32_t* factors,
                        std::size_t count);
