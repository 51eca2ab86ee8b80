// The codecs work on the caller's rows directly. Decoding: every PNG and
// JPEG kind lands in the caller's storage exactly, one allocation, not a
// byte beyond it, the same pixels as the DecodedImage form. Encoding: the
// JPEG writer reads every engine format as it lies, and the file must be the
// one that the same pixels give when packed as RGB (or gray) first, byte for
// byte; fitted Huffman tables change the size only.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "ImageFiles.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Encodes at a fixed quality through SaveImageFile and returns the bytes of the file written, so
// two encodings can be compared as vectors. Subsampling and table fitting are left to the caller.
// The tests call it again and again with the same name in one directory, so a result has to be
// taken from the returned bytes and not from the file later.
Bytes Save(const ScratchDir& dir, const std::string& name, const Bytes& pixels, unsigned width, unsigned height,
           unsigned stride, ImageFormat format, ChromaSubsampling subsampling, bool optimize)
{
    SaveOptions options;
    options.quality = 90;
    options.subsampling = subsampling;
    options.optimizeJpegCoding = optimize;
    // Required by this overload. The warnings are collected and not examined, so a save that only
    // warns still counts as a success.
    std::vector<std::string> warnings;
    std::string error;
    const std::string path = dir.File(name);
    // EXPECT rather than ASSERT, because a fatal assertion returns nothing and this function must
    // return a value. After a failed save the read below still runs.
    EXPECT_TRUE(SaveImageFile(path, pixels.data(), width, height, stride, format, options, warnings, error)) << error;
    return ReadBytes(path);
}

// A failed load is recorded without stopping the test: the caller gets the image as the loader
// left it, and its comparisons run too.
DecodedImage Load(const ScratchDir& dir, const std::string& name)
{
    DecodedImage image;
    std::string error;
    EXPECT_TRUE(LoadImageFile(dir.File(name), image, error)) << error;
    return image;
}

// Storage with a guard zone after the image, counting its calls.
class GuardedStorage final : public ImageStorage {
public:
    // Bytes past the last row. They are part of the vector, so the image itself is the first
    // bytes.size() - kGuard of it.
    static constexpr std::size_t kGuard = 64;
    // Records what the decoder asked for and lends it memory this object owns. A second call would
    // refill the vector and could move it, leaving the earlier pointer dangling. A stride of 135
    // with 29 rows gives 3915 image bytes and 3979 in all.
    unsigned char* Allocate(unsigned width, unsigned height, unsigned stride, ImageFormat format) override
    {
        ++calls;
        // The parameters hide the members of the same names, hence this->.
        this->width = width;
        this->height = height;
        this->stride = stride;
        this->format = format;
        // The image part gets the pattern as well, so rows the decoder skips show up in the pixel
        // comparison. Widening stride first keeps the product out of 32-bit arithmetic on 64-bit
        // hosts.
        bytes.assign(std::size_t(stride) * height + kGuard, 0xA5);
        return bytes.data();
    }
    // Looks at the last kGuard bytes only. Before a call to Allocate the vector is empty, the
    // subtraction wraps to a huge index and the answer is true, so it means something only
    // together with the check on calls.
    bool GuardIntact() const
    {
        for (std::size_t i = bytes.size() - kGuard; i < bytes.size(); ++i) {
            if (bytes[i] != 0xA5) {
                return false;
            }
        }
        return true;
    }
    int calls = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned stride = 0;
    ImageFormat format = IF_GRAY8;
    Bytes bytes;
};

// Hooks for WriteTestJpeg that alter the compressor's settings. This one replaces Huffman coding
// of the coefficients with arithmetic coding.
void ArithmeticCoding(jpeg_compress_struct& cinfo) { cinfo.arith_code = TRUE; }
// libjpeg picks the scan script from the component count and JPEG colour space, so both have to be
// set before this runs.
void Progressive(jpeg_compress_struct& cinfo) { jpeg_simple_progression(&cinfo); }

// Decodes each file twice, first into a DecodedImage as the reference and then into guarded
// storage, and compares the two. The source pixels are not compared, so this shows that the two
// forms agree, not that the colours are right.
TEST(DirectDecode, EveryKindLandsInTheCallersStorageExactly)
{
    ScratchDir dir;
    // Neither side is a multiple of 8: 45 is 5 blocks and 5 pixels, 29 is 3 blocks and 5 rows. The
    // JPEG decoder therefore has to drop the unused part of its edge blocks instead of writing it
    // past a row or past the image.
    const unsigned width = 45;
    const unsigned height = 29;
    const Bytes rgb = PatternImage(width, height, width * 3, IF_RGB24, true);
    const Bytes gray = PatternImage(width, height, width, IF_GRAY8, true);
    // Serves only as four varying bytes a pixel. The file is written as RGBA, and since two
    // decodes are compared with each other the channel order of the pattern does not matter.
    const Bytes rgba = PatternImage(width, height, width * 4, IF_BGRX32, true);
    Bytes grayAlpha;
    Bytes rgb16;
    for (std::size_t i = 0; i < gray.size(); ++i) {
        grayAlpha.insert(grayAlpha.end(), {gray[i], static_cast<unsigned char>(255 - gray[i])});
    }
    // Two bytes for each 16-bit sample: 0x10 becomes 0x10 0x4A. The XOR with a nonzero constant
    // makes the two bytes of a sample always differ.
    for (unsigned char sample : rgb) {
        rgb16.insert(rgb16.end(), {sample, static_cast<unsigned char>(sample ^ 0x5A)});
    }
    Bytes palette;
    Bytes indices;
    // The largest index, 15, gives 240, 120 and 75, so no component leaves the range of a byte and
    // the 16 entries are distinct.
    for (int i = 0; i < 16; ++i) {
        palette.insert(palette.end(), {static_cast<unsigned char>(i * 16), static_cast<unsigned char>(255 - i * 9),
                                       static_cast<unsigned char>(i * 5)});
    }
    // The remainder keeps every index inside the 16 entries, although 8-bit indices could reach
    // 255.
    for (std::size_t i = 0; i < gray.size(); ++i) {
        indices.push_back(gray[i] % 16);
    }
    // TestPng is filled by position, so the values must follow the order of its fields. Only the
    // palette kind is given a palette.
    const auto png = [&](const char* name, int colorType, int depth, const Bytes& rows, bool interlaced) {
        WriteTestPng(dir.File(name), TestPng{width, height, colorType, depth, interlaced, rows,
                                             colorType == PNG_COLOR_TYPE_PALETTE ? palette : Bytes(), {}, false, 0,
                                             {0, 0, 0}});
    };
    png("gray.png", PNG_COLOR_TYPE_GRAY, 8, gray, false);
    png("graya.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, grayAlpha, false);
    png("rgb.png", PNG_COLOR_TYPE_RGB, 8, rgb, false);
    // Interlaced, like the palette file below: the pixels come in seven passes, and a row is
    // complete only after the later ones.
    png("rgba.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba, true);
    png("rgb16.png", PNG_COLOR_TYPE_RGB, 16, rgb16, false);
    png("palette.png", PNG_COLOR_TYPE_PALETTE, 8, indices, true);
    WriteTestJpeg(dir.File("gray.jpg"), width, height, 1, gray);
    WriteTestJpeg(dir.File("rgb.jpg"), width, height, 3, rgb);
    WriteTestJpeg(dir.File("progressive.jpg"), width, height, 3, rgb, Progressive);
    WriteTestJpeg(dir.File("arithmetic.jpg"), width, height, 3, rgb, ArithmeticCoding);
    // Built by hand: the single newline after 255 ends the header, and the samples follow with no
    // padding between rows.
    WriteBytes(dir.File("rgb.ppm"), [&] {
        const std::string header = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
        Bytes file(header.begin(), header.end());
        file.insert(file.end(), rgb.begin(), rgb.end());
        return file;
    }());
    for (const char* name : {"gray.png", "graya.png", "rgb.png", "rgba.png", "rgb16.png", "palette.png", "gray.jpg",
                             "rgb.jpg", "progressive.jpg", "arithmetic.jpg", "rgb.ppm"}) {
        SCOPED_TRACE(name);
        DecodedImage whole;
        std::string error;
        ASSERT_TRUE(LoadImageFile(dir.File(name), whole, error)) << error;
        // New for each file, so the call count starts from zero.
        GuardedStorage storage;
        ImageFileExtras extras;
        ASSERT_TRUE(LoadImageFile(dir.File(name), storage, error, &extras)) << error;
        EXPECT_EQ(storage.calls, 1);
        EXPECT_EQ(storage.width, whole.width);
        EXPECT_EQ(storage.height, whole.height);
        // Equal strides mean both buffers are laid out alike, which the byte comparison below
        // relies on.
        EXPECT_EQ(storage.stride, whole.stride);
        EXPECT_EQ(storage.format, whole.format);
        EXPECT_TRUE(storage.GuardIntact());
        // The guard is cut off first. Comparing inside EXPECT_TRUE keeps a failure from printing
        // thousands of bytes.
        EXPECT_TRUE(Bytes(storage.bytes.begin(), storage.bytes.end() - GuardedStorage::kGuard) == whole.pixels);
        // What DecodedImage carries in its own fields reaches a caller with its own storage
        // through the extras.
        EXPECT_EQ(extras.grayWithAlpha, whole.grayWithAlpha);
        EXPECT_EQ(extras.encoding.jpeg, whole.encoding.jpeg);
        EXPECT_EQ(extras.encoding.quality, whole.encoding.quality);
    }
}

// Saves 96 pairs: 4 sizes, 6 formats, 2 subsamplings, with and without fitted tables.
TEST(DirectJpeg, EveryFormatEncodesAsItsPackedRgbOrGray)
{
    ScratchDir dir;
    // Widths and heights off the 8 and 16 pixel blocks, padded rows.
    struct Size {
        unsigned width;
        unsigned height;
        unsigned padding;
    };
    // 64 x 48 fills 16 x 16 blocks exactly. 37 x 21 leaves 5 columns and 5 rows over, 129 x 70
    // leaves 1 and 6, and 1 x 1 is nearly all edge filling.
    const Size sizes[] = {{1, 1, 0}, {37, 21, 3}, {64, 48, 0}, {129, 70, 5}};
    const ImageFormat formats[] = {IF_GRAY8, IF_RGB24, IF_BGR24, IF_XRGB32, IF_BGRX32, IF_XBGR32};
    for (const Size& size : sizes) {
        for (const ImageFormat format : formats) {
            // Padding counts bytes, not pixels: 37 pixels of RGB24 give 114 bytes a row, and of a
            // four-byte format 151, so later rows do not start on a multiple of four.
            const unsigned stride = size.width * BytesPerPixel(format) + size.padding;
            const Bytes source = PatternImage(size.width, size.height, stride, format, true);
            const Expected packed = ExpectedDecode(source, size.width, size.height, stride, format, false);
            const unsigned packedStride = size.width * BytesPerPixel(packed.format);
            for (const auto subsampling : {ChromaSubsampling::S444, ChromaSubsampling::S420}) {
                for (const bool optimize : {false, true}) {
                    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " format " +
                                 std::to_string(format) + (optimize ? " optimized" : "") +
                                 (subsampling == ChromaSubsampling::S444 ? " 444" : " 420"));
                    const Bytes direct =
                        Save(dir, "direct.jpg", source, size.width, size.height, stride, format, subsampling, optimize);
                    const Bytes reference = Save(dir, "packed.jpg", packed.pixels, size.width, size.height,
                                                 packedStride, packed.format, subsampling, optimize);
                    // Two empty results would compare equal, so this has to be checked separately.
                    EXPECT_FALSE(direct.empty());
                    EXPECT_TRUE(direct == reference);
                }
            }
        }
    }
}

// Huffman tables affect only the lossless last step of JPEG coding, so both files must decode to
// identical pixels, not merely close ones.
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
        // The two saves used different names, so both files still exist here.
        const DecodedImage a = Load(dir, "plain.jpg");
        const DecodedImage b = Load(dir, "fitted.jpg");
        EXPECT_EQ(a.format, b.format);
        EXPECT_TRUE(a.pixels == b.pixels);
        EXPECT_EQ(b.encoding.quality, 90);
    }
}

}  // namespace
