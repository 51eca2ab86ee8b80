// A decoded photograph as packed R G B rows: what the benchmarks' image
// makers cut, tile and enlarge, whatever format the file decoded to.
#pragma once

#include <cstddef>
#include <vector>

#include "ImageFiles.h"

struct PackedRgb {
    unsigned width;
    unsigned height;
    std::vector<unsigned char> rgb;
};

inline PackedRgb ToPackedRgb(const DecodedImage& image)
{
    PackedRgb photo{image.width, image.height, std::vector<unsigned char>(std::size_t{image.width} * image.height * 3)};
    for (unsigned y = 0; y < image.height; ++y) {
        const unsigned char* row = image.pixels.data() + std::size_t{y} * image.stride;
        unsigned char* out = photo.rgb.data() + std::size_t{y} * image.width * 3;
        for (unsigned x = 0; x < image.width; ++x, out += 3) {
            switch (image.format) {
            case IF_GRAY8:
                out[0] = out[1] = out[2] = row[x];
                break;
            case IF_BGRX32:
                out[0] = row[4 * x + 2];
                out[1] = row[4 * x + 1];
                out[2] = row[4 * x + 0];
                break;
            default:  // IF_RGB24
                out[0] = row[3 * x + 0];
                out[1] = row[3 * x + 1];
                out[2] = row[3 * x + 2];
                break;
            }
        }
    }
    return photo;
}
