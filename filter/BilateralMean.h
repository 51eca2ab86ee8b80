// The weighted mean of one window, shared by the plain passes and the scalar
// tails of the faster ones. Internal linkage on purpose: the faster passes
// are compiled with other instruction-set flags, and a shared inline
// function could otherwise be merged with their copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace {

// Mean of `taps` values `step` bytes apart starting at `first`, weighted by
// the closeness of each to `centre`; weights is centred on difference 0.
// The sums stay below 2^32: at most taps x 1000 x 255 with the default
// tuning. The centre's own weight w(0) keeps the divisor above 0.
inline unsigned char BilateralWeightedMean(const unsigned char* first, std::size_t step, std::size_t taps,
                                           unsigned centre, const std::int32_t* weights)
{
    std::uint32_t sum = 0;
    std::uint32_t weightSum = 0;
    for (std::size_t k = 0; k < taps; ++k) {
        const unsigned tap = first[k * step];
        const std::uint32_t w = static_cast<std::uint32_t>(weights[static_cast<int>(centre) - static_cast<int>(tap)]);
        sum += w * tap;
        weightSum += w;
    }
    return static_cast<unsigned char>(sum / weightSum);
}

}  // namespace
