// Both counting paths against a byte-by-byte count on the real photographs,
// in every format the analysis takes, when the photographs are there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CountingSupport.h"
#include "ImageFiles.h"
#include "SamplePhotographs.h"

namespace {

using namespace counting;

// The photograph in a format's layout (gray: its first channel), the
// untouched byte of the 4-byte formats 0x77.
std::vector<unsigned char> InFormat(const DecodedImage& photo, const FormatBytes& f)
{
    const unsigned sourceBpp = photo.stride / photo.width;
    const int channels = f.format == EC_FORMAT_GRAY8 ? 1 : 3;
    std::vector<unsigned char> pixels(std::size_t{photo.width} * photo.height * f.bytesPerPixel, 0x77);
    for (unsigned y = 0; y < photo.height; ++y) {
        for (unsigned x = 0; x < photo.width; ++x) {
            const unsigned char* p = photo.pixels.data() + std::size_t{y} * photo.stride + x * sourceBpp;
            unsigned char* q = pixels.data() + (std::size_t{y} * photo.width + x) * f.bytesPerPixel;
            for (int c = 0; c < channels; ++c) {
                q[f.channelByte[c]] = p[sourceBpp >= 3 ? c : 0];
            }
        }
    }
    return pixels;
}

TEST(CountingPhotographTest, RealPhotographsCountAsByteByByteInEveryFormat)
{
    const std::vector<DecodedImage> photos = LoadSamplePhotographs();
    if (photos.empty()) {
        GTEST_SKIP() << "no photographs in " << KIV_SAMPLE_DIR << " (KIV_SAMPLE_DIR)";
    }
    for (const DecodedImage& photo : photos) {
        for (const FormatBytes& f : kFormats) {
            const std::vector<unsigned char> pixels = InFormat(photo, f);
            const std::uint32_t stride = photo.width * f.bytesPerPixel;
            // Bands as the script functions cut them: a fiftieth of the height.
            const unsigned long band = photo.height / 50 < 8 ? photo.height : photo.height / 50;
            for (PreAdjustment pre : {PreAdjustment{0, 0}, PreAdjustment{15, 30}}) {
                const Histograms expected = NaiveCount(f, pixels.data(), photo.width, photo.height, stride, pre);
                for (bool plain : {false, true}) {
                    EXPECT_EQ(Analyse(f, pixels.data(), photo.width, photo.height, stride, pre, band, plain), expected)
                        << photo.width << " x " << photo.height << " " << f.name << " pre-adjustment " << pre.brightness
                        << "/" << pre.contrast << (plain ? " plain" : " default") << " path";
                }
            }
        }
    }
}

}  // namespace
