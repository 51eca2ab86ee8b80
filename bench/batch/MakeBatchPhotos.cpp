// Writes the photographs for the batch benchmark:
//   make_batch_photos OUTDIR COUNT [SOURCE...]
// COUNT JPEG files of 4 to 24 megapixels (spread evenly, 3:2), each a
// bilinear enlargement of one SOURCE photograph in turn, or of the bundled
// room scene when none is given. Each image is also shifted a little in
// level so that no two files are the same.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "PackedRgb.h"
#include "RoomScene.h"

namespace {

using Source = PackedRgb;

// Corner pixels of the source land on corner pixels of the result, because x is scaled by
// (source.width - 1) / (width - 1). A source 600 pixels wide enlarged to 2448 gives sx = 599 /
// 2447, about 0.245, so x = 10 blends columns 2 and 3 with wx about 0.45. The source needs at
// least one pixel each way: its sizes are unsigned, and 0 - 1 would wrap.
std::vector<unsigned char> Enlarge(const Source& source, unsigned width, unsigned height, int shift)
{
    std::vector<unsigned char> out(static_cast<std::size_t>(width) * height * 3);
    const double sx = static_cast<double>(source.width - 1) / std::max(1u, width - 1);
    const double sy = static_cast<double>(source.height - 1) / std::max(1u, height - 1);
    for (unsigned y = 0; y < height; ++y) {
        const double fy = y * sy;
        const unsigned y0 = static_cast<unsigned>(fy);
        // On the last row y0 + 1 can lie below the source; repeating the last row keeps the read
        // inside rgb.
        const unsigned y1 = std::min(y0 + 1, source.height - 1);
        const double wy = fy - y0;
        for (unsigned x = 0; x < width; ++x) {
            const double fx = x * sx;
            const unsigned x0 = static_cast<unsigned>(fx);
            const unsigned x1 = std::min(x0 + 1, source.width - 1);
            const double wx = fx - x0;
            for (unsigned c = 0; c < 3; ++c) {
                const auto at = [&](unsigned px, unsigned py) {
                    return source.rgb[(static_cast<std::size_t>(py) * source.width + px) * 3 + c];
                };
                const double top = at(x0, y0) * (1 - wx) + at(x1, y0) * wx;
                const double bottom = at(x0, y1) * (1 - wx) + at(x1, y1) * wx;
                // The blend is rounded first and the sum stays an int until the clamp, so 254 + 3
                // ends as 255 instead of wrapping to 1.
                const int value = static_cast<int>(top * (1 - wy) + bottom * wy + 0.5) + shift;
                out[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<unsigned char>(std::clamp(value, 0, 255));
            }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi yields 0 for text that is not a number, so that ends here too. Exit code 2 marks wrong
    // usage, 1 a failed load or save.
    if (argc < 3 || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: make_batch_photos OUTDIR COUNT [SOURCE...]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int count = std::atoi(argv[2]);
    std::vector<Source> sources;
    for (int i = 3; i < argc; ++i) {
        DecodedImage image;
        std::string error;
        // Every source is decoded before the first output is written, so an unreadable one stops
        // the run with no files made.
        if (!LoadImageFile(argv[i], image, error)) {
            std::fprintf(stderr, "make_batch_photos: %s\n", error.c_str());
            return 1;
        }
        sources.push_back(ToPackedRgb(image));
    }
    if (sources.empty()) {
        sources.push_back(Source{kRoomSceneWidth, kRoomSceneHeight, RenderRoomScene()});
    }
    for (int i = 0; i < count; ++i) {
        // A single file would divide by zero, so it gets 4 megapixels; three files get 4, 14 and
        // 24.
        const double megapixels = count == 1 ? 4.0 : 4.0 + 20.0 * i / (count - 1);
        // Solves 1.5 * height * height = pixels: 24 megapixels give a height of 4000 and a width
        // of 6000.
        const unsigned height = static_cast<unsigned>(std::sqrt(megapixels * 1e6 / 1.5));
        const unsigned width = height * 3 / 2;
        const Source& source = sources[static_cast<std::size_t>(i) % sources.size()];
        const std::vector<unsigned char> pixels = Enlarge(source, width, height, i % 7 - 3);
        char name[64];
        std::snprintf(name, sizeof name, "/photo-%03d.jpg", i + 1);
        std::string error;
        if (!SaveImageFile(folder + name, pixels.data(), width, height, width * 3, IF_RGB24, 90, error)) {
            std::fprintf(stderr, "make_batch_photos: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
