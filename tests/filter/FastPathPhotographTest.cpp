// The faster loops give the same bytes as the plain ones on the real
// photographs, in every format, when the photographs are there.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "FastPathSupport.h"
#include "ImageFiles.h"
#include "SamplePhotographs.h"
#include "VectorTargets.h"

namespace {

using namespace fast_path;

// One photograph in the layout of a format code (gray: the first channel).
std::vector<unsigned char> InFormat(const DecodedImage& photo, std::uint32_t format, std::uint32_t stride)
{
    static const int kChannelBytes[6][3] = {{1, 2, 3}, {2, 1, 0}, {3, 2, 1}, {0, 1, 2}, {2, 1, 0}, {0, -1, -1}};
    const unsigned sourceBpp = photo.stride / photo.width;
    std::vector<unsigned char> pixels(std::size_t{stride} * photo.height, 0x77);
    for (unsigned y = 0; y < photo.height; ++y) {
        for (unsigned x = 0; x < photo.width; ++x) {
            const unsigned char* p = photo.pixels.data() + std::size_t{y} * photo.stride + x * sourceBpp;
            unsigned char* q = pixels.data() + std::size_t{y} * stride + x * kBytesPerPixel[format];
            for (int c = 0; c < 3; ++c) {
                if (kChannelBytes[format][c] >= 0) {
                    q[kChannelBytes[format][c]] = p[sourceBpp >= 3 ? c : 0];
                }
            }
        }
    }
    return pixels;
}

TEST(FastPathTest, RealPhotographsMatchThePlainPathInEveryFormat)
{
    const std::vector<DecodedImage> photos = LoadSamplePhotographs();
    if (photos.empty()) {
        GTEST_SKIP() << "no photographs in " << KIV_SAMPLE_DIR << " (KIV_SAMPLE_DIR)";
    }
    // Each format with one of the table choices in turn, so that every
    // photograph meets several; the plain result once, the vector one on
    // every instruction set.
    PlainPathGuard guard;
    std::size_t choice = 0;
    for (const DecodedImage& photo : photos) {
        for (std::uint32_t format = 0; format < 6; ++format) {
            const Tables& tables = kTables[choice++ % std::size(kTables)];
            DefaultRecord record;
            tables.fill(record.info);
            const std::uint32_t stride = photo.width * kBytesPerPixel[format];
            const std::vector<unsigned char> source = InFormat(photo, format, stride);
            // Bands as the script functions cut them: a fiftieth of the height.
            const unsigned long band = photo.height / 50 < 8 ? photo.height : photo.height / 50;
            const std::vector<unsigned char> plain =
                Correct(source, record.info, format, photo.width, stride, photo.height, band, true);
            ForEachVectorTarget([&] {
                ASSERT_EQ(Correct(source, record.info, format, photo.width, stride, photo.height, band, false), plain)
                    << photo.width << " x " << photo.height << " format " << format << ", " << tables.name;
            });
        }
    }
}

}  // namespace
