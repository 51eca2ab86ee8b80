// The benchmark's images in memory: packed gray or RGB, whatever the file
// held (an alpha channel is dropped).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct QualityImage {
    unsigned width = 0;
    unsigned height = 0;
    unsigned channels = 3;  // 1: gray, 3: red, green, blue
    std::vector<unsigned char> pixels;

    const unsigned char* Pixel(std::size_t index) const { return pixels.data() + index * channels; }
};

// False with a message naming the file in `error`.
bool LoadQualityImage(const std::string& path, QualityImage& image, std::string& error);
bool SaveQualityImage(const std::string& path, const QualityImage& image, std::string& error);
