// Test images of photograph sizes for the exposure benchmarks: real
// photographs at their own resolution tiled to the size ("photo"), or one
// photograph upscaled to it ("smooth"). Without the photographs a
// deterministic stand-in scene is used, so the benchmark always runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BenchImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> rgb;   // packed RGB, 3 bytes per pixel
    std::vector<unsigned char> gray;  // packed gray, the largest channel of each pixel
};

enum class BenchContent { Photo, Smooth };

// The image of this content and size; built once and kept until another
// content or size is asked for (at most one image lives at a time).
const BenchImage& GetBenchImage(BenchContent content, std::uint32_t width, std::uint32_t height);

// Where the photographs came from, for the benchmark's context line.
std::string BenchPhotoSource();

// 64-bit FNV-1a of a byte range: the output digest of a case.
std::uint64_t Digest(const unsigned char* bytes, std::size_t count);
