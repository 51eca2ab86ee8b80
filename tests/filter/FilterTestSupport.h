// Records and images for the filter tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "ExpcorrTypes.h"

// The default record: no correction.
struct DefaultRecord {
    tagECFILTERINFO info = DefaultFilterInfo();
};

struct Image {
    tagECIMAGEINFO info{};
    Image(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t stride)
    {
        info.format = format;
        info.width = width;
        info.height = height;
        info.stride = stride;
    }
};

inline std::vector<unsigned char> RandomBytes(std::size_t count, std::uint32_t seed)
{
    // The engine takes nothing but the seed, so with one standard library the same count and seed
    // give the same bytes on each run.
    std::mt19937 engine(seed);
    // Both ends are included, so 255 can occur; the standard does not offer this distribution for
    // character types, hence int.
    std::uniform_int_distribution<int> level(0, 255);
    std::vector<unsigned char> bytes(count);
    for (unsigned char& b : bytes) {
        b = static_cast<unsigned char>(level(engine));
    }
    return bytes;
}
