// The JPEG writer reads every engine format's rows as they lie: the file
// must be the one that the same pixels give when packed as RGB (or gray)
// first, byte for byte, and fitted Huffman tables change the size only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "ImageFiles.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives back the encoded file as bytes. Both sides of a comparison go through here, so they share
// quality, subsampling and coding options and can differ only in how the pixels were laid out.
Bytes Save(const ScratchDir& dir, const std::string& name, const Bytes& pixels, unsigned width, unsigned height,
           unsigned stride, ImageFormat format, ChromaSubsampling subsampling, bool optimize)
{
    SaveOptions options;
    // The last test reads this value back from a decoded file, so the two must change together.
    options.quality = 90;
    options.subsampling = subsampling;
    options.optimizeJpegCoding = optimize;
    std::vector<std::string> warnings;
    std::string error;
    const std::string path = dir.File(name);
    EXPECT_TRUE(SaveImageFile(path, pixels.data(), width, height, stride, format, options, warnings, error)) << error;
    return ReadBytes(path);
}

// Returns the image even when loading failed; the failure is already recorded by then.
DecodedImage Load(const ScratchDir& dir, const std::string& name)
{
    DecodedImage image;
    std::string error;
    EXPECT_TRUE(LoadImageFile(dir.File(name), image, error)) << error;
    return image;
}

TEST(DirectJpeg, EveryFormatEncodesAsItsPackedRgbOrGray)
{
    ScratchDir dir;
    // Widths and heights off the 8 and 16 pixel blocks, padded rows.
    struct Size {
        unsigned width;
        unsigned height;
        unsigned padding;
    };
    // The sizes cover a lone pixel, partial blocks with padding, whole 16 x 16 blocks (4 by 3) and
    // a single column past a block edge (129 = 8 * 16 + 1).
    const Size sizes[] = {{1, 1, 0}, {37, 21, 3}, {64, 48, 0}, {129, 70, 5}};
    const ImageFormat formats[] = {IF_GRAY8, IF_RGB24, IF_BGR24, IF_XRGB32, IF_BGRX32, IF_XBGR32};
    for (const Size& size : sizes) {
        for (const ImageFormat format : formats) {
            // The extra bytes make the encoder step by stride: 129 gray pixels take 134 bytes a
            // row, and taking rows as 129 bytes apart would shift the second row by 5.
            const unsigned stride = size.width * BytesPerPixel(format) + size.padding;
            const Bytes source = PatternImage(size.width, size.height, stride, format, true);
            // The reference pixels come from the test support code, without the row padding, and
            // in the format that packed.format names.
            const Expected packed = ExpectedDecode(source, size.width, size.height, stride, format, false);
            const unsigned packedStride = size.width * BytesPerPixel(packed.format);
            // With 4:2:0 the chroma of neighbouring pixels is combined, so odd widths and heights
            // also test how the edges are filled out.
            for (const auto subsampling : {ChromaSubsampling::S444, ChromaSubsampling::S420}) {
                for (const bool optimize : {false, true}) {
                    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " format " +
                                 std::to_string(format) + (optimize ? " optimized" : "") +
                                 (subsampling == ChromaSubsampling::S444 ? " 444" : " 420"));
                    const Bytes direct =
                        Save(dir, "direct.jpg", source, size.width, size.height, stride, format, subsampling, optimize);
                    const Bytes reference = Save(dir, "packed.jpg", packed.pixels, size.width, size.height,
                                                 packedStride, packed.format, subsampling, optimize);
                    // Guards the comparison below against passing on two empty files.
                    EXPECT_FALSE(direct.empty());
                    EXPECT_TRUE(direct == reference);
                }
            }
        }
    }
}

// Quantized coefficients are the same with either set of tables; only their bit codes change.
// Hence exact equality of pixels and a strictly smaller file.
TEST(DirectJpeg, FittedHuffmanTablesKeepThePixelsAndShrinkTheFile)
{
    ScratchDir dir;
    for (const ImageFormat format : {IF_GRAY8, IF_RGB24, IF_BGRX32}) {
        SCOPED_TRACE(format);
        const unsigned width = 160;
        const unsigned height = 96;
        const unsigned stride = width * BytesPerPixel(format);
        const Bytes source = PatternImage(width, height, stride, format, true);
        const Bytes plain =
            Save(dir, "plain.jpg", source, width, height, stride, format, ChromaSubsampling::S420, false);
        const Bytes fitted =
            Save(dir, "fitted.jpg", source, width, height, stride, format, ChromaSubsampling::S420, true);
        EXPECT_LT(fitted.size(), plain.size());
        const DecodedImage a = Load(dir, "plain.jpg");
        const DecodedImage b = Load(dir, "fitted.jpg");
        EXPECT_EQ(a.format, b.format);
        EXPECT_TRUE(a.pixels == b.pixels);
        EXPECT_EQ(b.encoding.quality, 90);
    }
}

}  // namespace
