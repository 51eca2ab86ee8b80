// Writes the whole-file benchmark's images from real photographs:
//   make_wholefile_images OUTDIR SOURCE...
// Each image is a mosaic of the SOURCE photographs at their own scale (every
// other tile mirrored, so that the seams do not repeat one edge), which
// keeps the detail a camera records instead of the smoothness of an
// enlargement:
//   photo24.jpg  6000 x 4000, quality 92, 4:2:0
//   photo99.jpg  12192 x 8128, quality 92, 4:2:0
//   photo6.png   3000 x 2000 RGB
//   batch/NN.jpg 60 files of 6 MP, quality 92, 4:2:0, each mosaic started
//                at another photograph
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "PackedRgb.h"

namespace {

using Photo = PackedRgb;

// Rows of tiles, each tile one photograph cut to the row's height (that of
// the row's first photograph).
std::vector<unsigned char> Mosaic(const std::vector<Photo>& photos, unsigned width, unsigned height, std::size_t first)
{
    std::vector<unsigned char> out(static_cast<std::size_t>(width) * height * 3);
    std::size_t next = first;
    unsigned y0 = 0;
    for (unsigned band = 0; y0 < height; ++band) {
        const unsigned bandHeight = std::min(photos[next % photos.size()].height, height - y0);
        unsigned x0 = 0;
        for (unsigned tile = 0; x0 < width; ++tile) {
            const Photo& photo = photos[next++ % photos.size()];
            const unsigned tileWidth = std::min(photo.width, width - x0);
            const bool mirror = (band + tile) % 2 == 1;
            for (unsigned y = 0; y < bandHeight; ++y) {
                const unsigned sy = std::min(y, photo.height - 1);
                for (unsigned x = 0; x < tileWidth; ++x) {
                    const unsigned sx = mirror ? photo.width - 1 - x : x;
                    const unsigned char* in = &photo.rgb[(static_cast<std::size_t>(sy) * photo.width + sx) * 3];
                    unsigned char* at = &out[((static_cast<std::size_t>(y0) + y) * width + x0 + x) * 3];
                    at[0] = in[0];
                    at[1] = in[1];
                    at[2] = in[2];
                }
            }
            x0 += tileWidth;
        }
        y0 += bandHeight;
    }
    return out;
}

bool Save(const std::string& path, const std::vector<unsigned char>& pixels, unsigned width, unsigned height)
{
    SaveOptions options;
    options.quality = 92;
    options.subsampling = ChromaSubsampling::S420;
    std::vector<std::string> warnings;
    std::string error;
    if (!SaveImageFile(path, pixels.data(), width, height, width * 3, IF_RGB24, options, warnings, error)) {
        std::fprintf(stderr, "make_wholefile_images: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_wholefile_images OUTDIR SOURCE...\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<Photo> photos;
    for (int i = 2; i < argc; ++i) {
        DecodedImage image;
        std::string error;
        if (!LoadImageFile(argv[i], image, error)) {
            std::fprintf(stderr, "make_wholefile_images: %s\n", error.c_str());
            return 1;
        }
        photos.push_back(ToPackedRgb(image));
    }
    if (!Save(folder + "/photo24.jpg", Mosaic(photos, 6000, 4000, 0), 6000, 4000) ||
        !Save(folder + "/photo99.jpg", Mosaic(photos, 12192, 8128, 1), 12192, 8128) ||
        !Save(folder + "/photo6.png", Mosaic(photos, 3000, 2000, 2), 3000, 2000)) {
        return 1;
    }
    ::mkdir((folder + "/batch").c_str(), 0755);
    for (int i = 0; i < 60; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/batch/%02d.jpg", i + 1);
        if (!Save(folder + name, Mosaic(photos, 3000, 2000, static_cast<std::size_t>(i)), 3000, 2000)) {
            return 1;
        }
    }
    return 0;
}
