// What the TIFF and WebP readers allocate: a directory or frame header that
// claims more pixels than the file's data can code is refused before the
// image is allocated, and the most compressible valid files still load.
//
// Every allocation of this binary passes through the operator new of
// ObservedAllocator.cpp, which is why these tests have a binary of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "ObservedAllocator.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kMiB = std::size_t(1) << 20;

struct Load {
    bool loaded;
    std::string error;
    std::size_t largestAllocation;
};

Load LoadCounted(const std::string& path)
{
    Load result{};
    DecodedImage image;
    result.largestAllocation =
        LargestAllocationDuring([&] { result.loaded = LoadImageFile(path, image, result.error); });
    return result;
}

void Le16(Bytes& b, unsigned v) { b.insert(b.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}); }
void Le32(Bytes& b, std::uint32_t v)
{
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
void Entry(Bytes& b, unsigned tag, unsigned type, std::uint32_t value)
{
    Le16(b, tag);
    Le16(b, type);
    Le32(b, 1);
    if (type == 3) {
        Le16(b, value);
        Le16(b, 0);
    } else {
        Le32(b, value);
    }
}

// A gray TIFF directory claiming `width` x `height` pixels, LZW, in one
// strip or tile of `dataBytes` bytes that the file holds (`holds`) or not.
Bytes ClaimingTiff(std::uint32_t width, std::uint32_t height, std::uint32_t tile, std::uint32_t dataBytes, bool holds)
{
    Bytes b = {'I', 'I', 42, 0};
    Le32(b, 8);
    const unsigned entries = tile ? 10 : 9;
    const std::uint32_t data = 8 + 2 + entries * 12 + 4;
    Le16(b, entries);
    Entry(b, 256, 4, width);
    Entry(b, 257, 4, height);
    Entry(b, 258, 3, 8);
    Entry(b, 259, 3, 5);  // LZW
    Entry(b, 262, 3, 1);
    if (tile) {
        Entry(b, 277, 3, 1);
        Entry(b, 322, 4, tile);
        Entry(b, 323, 4, tile);
        Entry(b, 324, 4, data);
        Entry(b, 325, 4, dataBytes);
    } else {
        Entry(b, 273, 4, data);
        Entry(b, 277, 3, 1);
        Entry(b, 278, 4, height);
        Entry(b, 279, 4, dataBytes);
    }
    Le32(b, 0);
    b.resize(b.size() + (holds ? dataBytes : dataBytes / 2), 0x80);
    return b;
}

TEST(TiffWebpMemory, HeadersClaimingMoreThanTheDataHoldsAreRefusedBeforeTheImageIsAllocated)
{
    struct Case {
        const char* name;
        Bytes file;
        const char* extension;
        const char* message;
    };
    std::vector<Case> cases = {
        {"TIFF strip of 100 bytes for 16000 x 16000", ClaimingTiff(16000, 16000, 0, 100, true), "tif",
         "truncated TIFF data: the header claims 16000 x 16000 pixels"},
        {"TIFF strip running past the end of the file", ClaimingTiff(4000, 4000, 0, 4000, false), "tif",
         "truncated TIFF data: strip 0 lies beyond the end of the file"},
        {"TIFF tile of 8192 x 8192 on a 16 x 16 image", ClaimingTiff(16, 16, 8192, 64, true), "tif",
         "truncated TIFF data: the header claims 16 x 16 pixels (67108864 bytes of image data)"},
    };
    // A lossy WebP of 64 x 64 whose frame header then claims 16383 x 16383.
    ScratchDir dir;
    const std::vector<unsigned char> pixels = PatternImage(64, 64, 64 * 3, IF_RGB24, true);
    std::string error;
    ASSERT_TRUE(SaveImageFile(dir.File("small.webp"), pixels.data(), 64, 64, 64 * 3, IF_RGB24, 80, error)) << error;
    Bytes webp = ReadBytes(dir.File("small.webp"));
    ASSERT_EQ(std::memcmp(&webp[12], "VP8 ", 4), 0);
    for (int i : {26, 28}) {  // the frame's width and height, 14 bits each
        webp[i] = 0xFF;
        webp[i + 1] = 0x3F;
    }
    cases.push_back({"lossy WebP frame of 16383 x 16383", webp, "webp",
                     "truncated WebP data: the header claims 16383 x 16383 pixels (1048576 macroblocks"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string("claim.") + c.extension);
        WriteBytes(path, c.file);
        const Load load = LoadCounted(path);
        EXPECT_FALSE(load.loaded);
        EXPECT_NE(load.error.find(c.message), std::string::npos) << load.error;
        EXPECT_LT(load.largestAllocation, kMiB);
    }
}

TEST(TiffWebpMemory, TheMostCompressibleValidFilesStillLoad)
{
    ScratchDir dir;
    // One flat level over 4096 x 4096: the densest coding the writers make.
    const unsigned side = 4096;
    const std::vector<unsigned char> flat(std::size_t(side) * side, 77);
    for (const char* name : {"flat.tif", "flat.webp"}) {
        SCOPED_TRACE(name);
        SaveOptions options;
        options.quality = std::string(name) == "flat.webp" ? 1 : 0;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(SaveImageFile(dir.File(name), flat.data(), side, side, side, IF_GRAY8, options, warnings, error))
            << error;
        const Load load = LoadCounted(dir.File(name));
        EXPECT_TRUE(load.loaded) << load.error;
        // One image at most, and a copy of the file.
        EXPECT_LE(load.largestAllocation, std::size_t(side) * side * 3);
    }
}

}  // namespace
