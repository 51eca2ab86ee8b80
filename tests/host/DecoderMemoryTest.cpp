// What the PNG and JPEG readers allocate: a header claiming more than the
// file's data can hold is refused before the image is allocated, an
// arithmetic-coded JPEG (which no such check can judge) that ends early
// costs only the rows it held, and the most compressible valid files still
// load.
//
// Every allocation of this binary passes through the operator new of
// ObservedAllocator.cpp, which is why these tests have a binary of their own.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "CodecTestSupport.h"
#include "ObservedAllocator.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kMiB = std::size_t(1) << 20;

struct Load {
    bool loaded;
    std::string error;
    DecodedImage image;
    std::size_t largestAllocation;
};

Load LoadCounted(const std::string& path)
{
    Load result{};
    result.largestAllocation =
        LargestAllocationDuring([&] { result.loaded = LoadImageFile(path, result.image, result.error); });
    return result;
}

void Put32(Bytes& bytes, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<unsigned char>(v >> shift));
    }
}

void PutChunk(Bytes& png, const char* type, const Bytes& data)
{
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    Put32(png, static_cast<std::uint32_t>(data.size()));
    png.insert(png.end(), body.begin(), body.end());
    Put32(png, PngCrc(body.data(), body.size()));
}

// A well-formed PNG of the given header whose one IDAT holds `data`.
Bytes PngWithData(std::uint32_t width, std::uint32_t height, unsigned char bitDepth, unsigned char colorType,
                  bool interlaced, const Bytes& data)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    Put32(ihdr, width);
    Put32(ihdr, height);
    ihdr.insert(ihdr.end(), {bitDepth, colorType, 0, 0, static_cast<unsigned char>(interlaced ? 1 : 0)});
    PutChunk(png, "IHDR", ihdr);
    PutChunk(png, "IDAT", data);
    PutChunk(png, "IEND", {});
    return png;
}

// A zlib header followed by bytes that are no valid deflate stream.
Bytes BrokenDeflate(std::size_t size)
{
    Bytes data = {0x78, 0x9c};
    for (std::size_t i = 2; i < size; ++i) {
        data.push_back(static_cast<unsigned char>(0xff - (i * 7) % 13));
    }
    return data;
}

// How a test JPEG is coded.
enum class JpegCoding { Arithmetic, ProgressiveDcOnly };

void ArithmeticCoding(jpeg_compress_struct& cinfo) { cinfo.arith_code = TRUE; }

// One scan of DC values only, with Huffman tables fitted to them: a flat
// image then costs exactly one bit a block.
void OneDcScan(jpeg_compress_struct& cinfo)
{
    // Static: libjpeg reads the scan script after this returns.
    static jpeg_scan_info dcOnly{};
    dcOnly.comps_in_scan = 1;
    dcOnly.component_index[0] = 0;
    cinfo.scan_info = &dcOnly;
    cinfo.num_scans = 1;
    cinfo.optimize_coding = TRUE;
}

// `pixels`, width x height gray samples, as a JPEG.
Bytes GrayJpeg(const ScratchDir& dir, unsigned width, unsigned height, JpegCoding coding, const Bytes& pixels)
{
    const std::string path = dir.File("gray.jpg");
    WriteTestJpeg(path, width, height, 1, pixels, coding == JpegCoding::Arithmetic ? ArithmeticCoding : OneDcScan);
    return ReadBytes(path);
}

// A JPEG of every sample 128.
Bytes FlatJpeg(const ScratchDir& dir, unsigned width, unsigned height, JpegCoding coding)
{
    return GrayJpeg(dir, width, height, coding, Bytes(std::size_t(width) * height, 128));
}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void JumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1); }

// The plain decode to compare with: all scanlines into one buffer of the
// whole image.
bool DecodeJpegAtOnce(const std::string& path, Bytes& pixels)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    jpeg_decompress_struct cinfo{};
    JpegFailure failure{};
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JumpOut;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t(cinfo.output_width) * cinfo.output_components;
    pixels.assign(stride * cinfo.output_height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + cinfo.output_scanline * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return true;
}

// Offset of the first marker `code` (the byte after 0xFF) in a JPEG file.
std::size_t FindMarker(const Bytes& jpeg, unsigned char code)
{
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == code) {
            return i;
        }
    }
    throw std::runtime_error("no marker " + std::to_string(code));
}

// The file up to and including its first scan header and `keep` bytes of
// scan data.
Bytes CutAfterScanHeader(const Bytes& jpeg, std::size_t keep)
{
    const std::size_t sos = FindMarker(jpeg, 0xda);
    const std::size_t data = sos + 2 + ((std::size_t(jpeg[sos + 2]) << 8) | jpeg[sos + 3]);
    return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(data + keep));
}

// Our own 16 x 16 colour JPEG whose frame header is made to claim
// 16384 x 16384, cut before its end marker.
Bytes LyingJpeg(const ScratchDir& dir)
{
    const Bytes pixels = PatternImage(16, 16, 48, IF_RGB24, true);
    std::string error;
    if (!SaveImageFile(dir.File("small.jpg"), pixels.data(), 16, 16, 48, IF_RGB24, 0, error)) {
        throw std::runtime_error(error);
    }
    Bytes jpeg = ReadBytes(dir.File("small.jpg"));
    const std::size_t sof = FindMarker(jpeg, 0xc0);
    jpeg[sof + 5] = jpeg[sof + 7] = 0x40;
    jpeg[sof + 6] = jpeg[sof + 8] = 0x00;
    jpeg.resize(jpeg.size() - 2);
    return jpeg;
}

struct LyingCase {
    const char* name;
    Bytes (*make)(const ScratchDir&);
    const char* fault;
    std::size_t imageBytes;  // what the claim would cost
};

TEST(DecoderMemory, HeaderClaimingMoreThanTheDataCanHoldIsRefusedBeforeTheImageIsAllocated)
{
    const LyingCase cases[] = {
        {"PNG of 16384 x 16384 RGBA with no image data",
         [](const ScratchDir&) { return PngWithData(16384, 16384, 8, 6, false, {}); },
         "truncated PNG data: the header claims 16384 x 16384 pixels (1073758208 bytes of image data), the 16 bytes "
         "after it inflate to at most 16512",
         std::size_t(16384) * 16384 * 4},
        // Seven passes of 1-bit rows: 14336 filter bytes more than the same
        // image without interlacing.
        {"interlaced 1-bit PNG of 16384 x 16384 with a little data",
         [](const ScratchDir&) { return PngWithData(16384, 16384, 1, 0, true, BrokenDeflate(1000)); },
         "truncated PNG data: the header claims 16384 x 16384 pixels (33585152 bytes of image data)",
         std::size_t(16384) * 16384},
        {"colour JPEG of 16 x 16 claiming 16384 x 16384", LyingJpeg,
         "truncated JPEG data: the header claims 16384 x 16384 pixels (at least 1048576 coded blocks of a bit or "
         "more), the file holds ",
         std::size_t(16384) * 16384 * 3},
        {"progressive gray JPEG one byte short of a bit a block",
         [](const ScratchDir& d) {
             const Bytes jpeg = FlatJpeg(d, 2048, 2048, JpegCoding::ProgressiveDcOnly);
             return CutAfterScanHeader(jpeg, 65536 / 8 - 1);
         },
         "truncated JPEG data: the header claims 2048 x 2048 pixels (at least 65536 coded blocks of a bit or more), "
         "the file holds 8191 bytes of scan data",
         std::size_t(2048) * 2048},
    };
    for (const LyingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.File("lying");
        WriteBytes(path, c.make(dir));
        const Load load = LoadCounted(path);
        EXPECT_FALSE(load.loaded);
        EXPECT_NE(load.error.find(c.fault), std::string::npos) << load.error;
        EXPECT_LT(load.largestAllocation, c.imageBytes / 16);
        EXPECT_LT(load.largestAllocation, 256 * 1024u);
    }
}

// An arithmetic-coded JPEG has no floor of bits a block to check up front:
// its storage follows the scanlines decoded, so scan data that ends at its
// first rows costs only those rows.
TEST(DecoderMemory, ArithmeticCodedJpegThatEndsEarlyCostsOnlyTheRowsItHeld)
{
    ScratchDir dir;
    WriteBytes(dir.File("short.jpg"), CutAfterScanHeader(FlatJpeg(dir, 4096, 4096, JpegCoding::Arithmetic), 4));
    const Load load = LoadCounted(dir.File("short.jpg"));
    EXPECT_FALSE(load.loaded);
    EXPECT_NE(load.error.find("truncated JPEG data"), std::string::npos) << load.error;
    EXPECT_LE(load.largestAllocation, 2 * kMiB);
}

// Files at the edge of the bounds: zlib's best on a blank image, and a JPEG
// of exactly one bit a block.
TEST(DecoderMemory, MostCompressibleValidFilesLoad)
{
    ScratchDir dir;
    {
        SCOPED_TRACE("blank 8-bit gray PNG of 4096 x 2048, compressed as far as zlib goes");
        Bytes filtered(std::size_t(2048) * 4097, 0);
        uLongf size = compressBound(static_cast<uLong>(filtered.size()));
        Bytes data(size);
        ASSERT_EQ(compress2(data.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 9), Z_OK);
        data.resize(size);
        ASSERT_GT(filtered.size() / data.size(), 1000u) << "not near the bound";
        WriteBytes(dir.File("blank.png"), PngWithData(4096, 2048, 8, 0, false, data));
        const Load load = LoadCounted(dir.File("blank.png"));
        ASSERT_TRUE(load.loaded) << load.error;
        EXPECT_EQ(load.image.format, IF_GRAY8);
        EXPECT_EQ(load.image.pixels, Bytes(std::size_t(4096) * 2048, 0));
    }
    const struct {
        const char* name;
        JpegCoding coding;
    } jpegs[] = {
        {"flat progressive gray JPEG of one DC scan, a bit a block", JpegCoding::ProgressiveDcOnly},
        {"flat arithmetic-coded gray JPEG", JpegCoding::Arithmetic},
    };
    for (const auto& c : jpegs) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.File("flat.jpg"), FlatJpeg(dir, 2048, 2048, c.coding));
        const Load load = LoadCounted(dir.File("flat.jpg"));
        ASSERT_TRUE(load.loaded) << load.error;
        EXPECT_EQ(load.image.format, IF_GRAY8);
        EXPECT_EQ(load.image.pixels, Bytes(std::size_t(2048) * 2048, 128));
    }
}

// An arithmetic-coded image of several growth steps comes out as one
// buffer's decode does, and no allocation exceeds the image itself.
TEST(DecoderMemory, ArithmeticCodedJpegLargerThanAGrowthStepDecodesWhole)
{
    constexpr unsigned kW = 1031;
    constexpr unsigned kH = 3 * 1029;
    ScratchDir dir;
    WriteBytes(dir.File("large.jpg"),
               GrayJpeg(dir, kW, kH, JpegCoding::Arithmetic, PatternImage(kW, kH, kW, IF_GRAY8, true)));
    Bytes whole;
    ASSERT_TRUE(DecodeJpegAtOnce(dir.File("large.jpg"), whole));
    const Load load = LoadCounted(dir.File("large.jpg"));
    ASSERT_TRUE(load.loaded) << load.error;
    EXPECT_EQ(load.image.format, IF_GRAY8);
    EXPECT_TRUE(load.image.pixels == whole);
    EXPECT_LE(load.largestAllocation, load.image.pixels.size());
}

}  // namespace
