// The vector passes of the separable bilateral filter, for whatever
// instruction set the processor offers (chosen once, at the first call).
// Callers check the tuning first (BilateralPassChoice.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "BilateralPasses.h"

const BilateralPassLoops& FastBilateralPassLoops();

// True when the passes give the plain passes' bytes for these weights
// (centred) and taps: nine taps, symmetric weights in 1..1000.
bool FastBilateralPassLoopsFit(const std::int32_t* weights, std::size_t taps);

// The division of the passes on its own: quotients[i] = sums[i] /
// weightSums[i] as the passes take it, for the exhaustive check of its
// exactness.
void FastBilateralQuotients(const std::uint32_t* sums, const std::uint32_t* weightSums, std::uint8_t* quotients,
                            std::size_t count);
