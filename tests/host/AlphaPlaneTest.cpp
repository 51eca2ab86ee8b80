// A gray or colour image saved with a separate alpha plane: PNG stores gray
// + alpha or RGBA with both byte for byte; other types drop the alpha with a
// warning.
#include <gtest/gtest.h>

#include <string>

#include "CodecTestSupport.h"
#include "ImageFiles.h"
#include "MetadataTestSupport.h"

namespace {

TEST(AlphaPlane, PngKeepsColourAndAlphaByteForByte)
{
    ScratchDir dir;
    constexpr unsigned kW = 13;
    constexpr unsigned kH = 7;
    // The alpha rows carry three bytes of padding and the colour rows one, so code that takes the
    // width for the stride reads shifted pixels from the second row on.
    const unsigned alphaStride = kW + 3;
    const Bytes alpha = PatternImage(kW, kH, alphaStride, IF_GRAY8);
    for (ImageFormat format : {IF_GRAY8, IF_RGB24}) {
        const unsigned stride = kW * BytesPerPixel(format) + 1;
        const Bytes colour = PatternImage(kW, kH, stride, format, true);
        const std::string path = dir.File(format == IF_GRAY8 ? "ga.png" : "rgba.png");
        SaveOptions options;
        options.alpha = alpha.data();
        options.alphaStride = alphaStride;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(SaveImageFile(path, colour.data(), kW, kH, stride, format, options, warnings, error)) << error;
        EXPECT_TRUE(warnings.empty());
        const Bytes file = ReadBytes(path);
        // The offset is 25: 8 bytes of PNG signature, 8 of chunk length and type, then byte 9 of
        // the IHDR data. Type 4 is gray with alpha, 6 is RGBA.
        EXPECT_EQ(file[8 + 8 + 9], format == IF_GRAY8 ? 4 : 6) << "colour type in IHDR";

        DecodedImage image;
        ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
        ASSERT_EQ(image.format, IF_BGRX32);
        // Both files decode to IF_BGRX32, so this flag is what still tells the gray one apart.
        EXPECT_EQ(image.grayWithAlpha, format == IF_GRAY8);
        for (unsigned y = 0; y < kH; ++y) {
            for (unsigned x = 0; x < kW; ++x) {
                // Decoded rows are read without padding, four bytes to a pixel. The source holds
                // R, G, B and the decoded pixel B, G, R, so source[0] is compared with pixel[2];
                // the fourth byte holds the alpha.
                const unsigned char* pixel = &image.pixels[(y * kW + x) * 4];
                const unsigned char* source = &colour[y * stride + x * BytesPerPixel(format)];
                const unsigned char r = source[0];
                const unsigned char g = format == IF_GRAY8 ? source[0] : source[1];
                const unsigned char b = format == IF_GRAY8 ? source[0] : source[2];
                ASSERT_EQ(pixel[2], r);
                ASSERT_EQ(pixel[1], g);
                ASSERT_EQ(pixel[0], b);
                ASSERT_EQ(pixel[3], alpha[y * alphaStride + x]);
            }
        }
    }
}

TEST(AlphaPlane, JpegAndPnmDropItWithAWarning)
{
    ScratchDir dir;
    const Bytes colour = PatternImage(6, 6, 18, IF_RGB24);
    // One byte for each of the 6 * 6 pixels, half transparent, so dropping the plane does lose
    // something.
    const Bytes alpha(36, 128);
    for (const char* name : {"a.jpg", "a.ppm"}) {
        SaveOptions options;
        options.alpha = alpha.data();
        options.alphaStride = 6;
        std::vector<std::string> warnings;
        std::string error;
        // Losing the alpha does not fail the save: it returns true and reports the loss through
        // exactly one warning.
        ASSERT_TRUE(SaveImageFile(dir.File(name), colour.data(), 6, 6, 18, IF_RGB24, options, warnings, error));
        ASSERT_EQ(warnings.size(), 1u) << name;
        EXPECT_NE(warnings[0].find("alpha dropped"), std::string::npos) << warnings[0];
    }
}

}  // namespace
