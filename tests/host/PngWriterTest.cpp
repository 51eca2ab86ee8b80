// The PNG writer's own image data: filtered row by row exactly as libpng
// filters by default (so a file differs from libpng's only by the
// compressor), framed in well-formed chunks, and readable by Pillow, a
// reader that shares no code with ours, with every chunk kept.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <png.h>

#include "CodecTestSupport.h"
#include "ImageFiles.h"
#include "MetadataTestSupport.h"
#include "SamplePhotographs.h"

namespace {

// An image to save and the rows a PNG of it holds.
struct Case {
    std::string name;
    unsigned width;
    unsigned height;
    ImageFormat format;
    unsigned stride;
    Bytes pixels;
    Bytes alpha;  // a separate plane, or empty
    int colorType;
    unsigned channels;
    Bytes fileRows;  // packed, in the file's sample order
};

// The expected rows come from ExpectedDecode and the alpha plane, never from the writer, so a
// writer error cannot hide in its own expectation.
Case MakeCase(const std::string& name, unsigned width, unsigned height, ImageFormat format, bool alphaPlane,
              bool smooth, unsigned padding = 0)
{
    // A 37 pixel wide IF_RGB24 row with padding 3 has a stride of 37 x 3 + 3 = 114. The colour
    // type and channel count stay 0 until the decoded format is known.
    Case c{name, width, height, format, width * BytesPerPixel(format) + padding, {}, {}, 0, 0, {}};
    c.pixels = PatternImage(width, height, c.stride, format, smooth);
    if (alphaPlane) {
        c.alpha = PatternImage(width, height, width, IF_GRAY8, !smooth);
    }
    // Byte 3 of IF_BGRX32 is the alpha only when no separate plane is given; otherwise the plane
    // supplies it and byte 3 must not reach the file.
    const bool keepAlpha = format == IF_BGRX32 && !alphaPlane;
    const Expected decoded = ExpectedDecode(c.pixels, width, height, c.stride, format, keepAlpha);
    const std::size_t count = std::size_t(width) * height;
    // The choice goes by the decoded format, not the source's, since several source layouts share
    // one file layout.
    if (decoded.format == IF_GRAY8) {
        c.channels = alphaPlane ? 2 : 1;
        c.colorType = alphaPlane ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
        for (std::size_t i = 0; i < count; ++i) {
            c.fileRows.push_back(decoded.pixels[i]);
            if (alphaPlane) {
                c.fileRows.push_back(c.alpha[i]);
            }
        }
    } else if (decoded.format == IF_BGRX32) {
        c.channels = 4;
        c.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        for (std::size_t i = 0; i < count; ++i) {
            // Decoded pixels run blue, green, red, alpha and a PNG stores red first, so bytes 10
            // 20 30 40 become 30 20 10 40.
            const unsigned char* p = &decoded.pixels[4 * i];
            c.fileRows.insert(c.fileRows.end(), {p[2], p[1], p[0], p[3]});
        }
    } else {
        c.channels = alphaPlane ? 4 : 3;
        c.colorType = alphaPlane ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* p = &decoded.pixels[3 * i];
            c.fileRows.insert(c.fileRows.end(), p, p + 3);
            if (alphaPlane) {
                c.fileRows.push_back(c.alpha[i]);
            }
        }
    }
    return c;
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    const ImageFormat formats[] = {IF_GRAY8, IF_RGB24, IF_BGR24, IF_XRGB32, IF_BGRX32, IF_XBGR32};
    struct Size {
        unsigned width, height, padding;
    };
    // Four sizes, six formats, two alpha choices and two patterns give 4 x 6 x 2 x 2 = 96 cases.
    // The 1 x 1 image has no left or upper neighbour for a filter to predict from.
    for (const Size size : {Size{1, 1, 0}, Size{2, 3, 1}, Size{37, 21, 3}, Size{130, 9, 0}}) {
        for (const ImageFormat format : formats) {
            for (const bool alphaPlane : {false, true}) {
                for (const bool smooth : {false, true}) {
                    cases.push_back(MakeCase(std::to_string(size.width) + "x" + std::to_string(size.height) +
                                                 "-format" + std::to_string(format) + (alphaPlane ? "-alpha" : "") +
                                                 (smooth ? "-smooth" : "-sharp"),
                                             size.width, size.height, format, alphaPlane, smooth, size.padding));
                }
            }
        }
    }
    // Real content, where rows take every filter.
    for (const DecodedImage& photo : LoadSamplePhotographs()) {
        // Photographs in other formats are passed over: the decoded pixels serve below as both the
        // source and the expected rows, which needs file sample order and packed rows.
        if (photo.format == IF_RGB24 || photo.format == IF_GRAY8) {
            Case c{"photo" + std::to_string(cases.size()), photo.width, photo.height, photo.format, photo.stride,
                   photo.pixels, {}, photo.format == IF_GRAY8 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                   BytesPerPixel(photo.format), photo.pixels};
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// The alpha pointers are set in a copy of base, so one set of options serves several cases. They
// borrow c.alpha, which must outlive the save. A failed assertion here ends only this function,
// and the calling test goes on.
void SaveCase(const Case& c, const std::string& path, const SaveOptions& base = SaveOptions())
{
    SaveOptions options = base;
    if (!c.alpha.empty()) {
        options.alpha = c.alpha.data();
        options.alphaStride = c.width;
    }
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(SaveImageFile(path, c.pixels.data(), c.width, c.height, c.stride, c.format, options, warnings, error))
        << error;
}

// The inflated image data of a PNG file: its IDAT chunks end to end.
Bytes InflatedImageData(const Bytes& file, std::size_t expectedBytes)
{
    // PNG may split its one zlib stream between IDAT chunks at any byte, so the pieces must be
    // joined before inflating.
    Bytes stream;
    for (const RawChunk& chunk : PngChunksOf(file)) {
        if (chunk.type == "IDAT") {
            stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
        }
    }
    // The spare byte shows up data that is one byte too long, as the size then differs from
    // expectedBytes. Anything longer does not fit, uncompress fails and the result is empty.
    Bytes inflated(expectedBytes + 1);
    uLongf size = inflated.size();
    if (uncompress(inflated.data(), &size, stream.data(), stream.size()) != Z_OK) {
        return Bytes();
    }
    inflated.resize(size);
    return inflated;
}

// One file is written by our writer from the source layout, the other by libpng from the expected
// rows. Comparing after inflating lets compression choices drop out while the filter bytes still
// count.
TEST(PngWriter, ImageDataIsFilteredAsLibpngFiltersByDefault)
{
    ScratchDir dir;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        SaveCase(c, dir.File("ours.png"));
        WriteTestPng(dir.File("libpng.png"), TestPng{c.width, c.height, c.colorType, 8, false, c.fileRows, {}, {},
                                                     false, 0, {0, 0, 0}});
        // Each row starts with one filter type byte: a 37 x 21 RGB image has 21 x (1 + 37 x 3) =
        // 2352 bytes.
        const std::size_t bytes = std::size_t(c.height) * (1 + std::size_t(c.width) * c.channels);
        const Bytes ours = InflatedImageData(ReadBytes(dir.File("ours.png")), bytes);
        const Bytes theirs = InflatedImageData(ReadBytes(dir.File("libpng.png")), bytes);
        // The reference is checked first and stops the test: had both streams failed to inflate,
        // two empty results would compare equal.
        ASSERT_EQ(theirs.size(), bytes);
        EXPECT_EQ(ours.size(), bytes);
        EXPECT_TRUE(ours == theirs);
    }
}

// A file with every kind of metadata and text the writer carries.
SaveOptions WithEverything(ImageMetadata& metadata, std::vector<ImageText>& text)
{
    metadata.exif = MakeExif();
    metadata.icc = MakeIcc(600);
    metadata.xmp = MakeXmp();
    TextEntry plain;
    plain.keyword = "Comment";
    plain.text = "a plain text";
    TextEntry compressed;
    compressed.keyword = "Description";
    compressed.text = std::string(300, 'z');
    compressed.compressed = true;
    TextEntry international;
    international.keyword = "Title";
    international.text = "\xc3\xa9t\xc3\xa9";
    international.international = true;
    international.language = "fr";
    metadata.texts = {plain, compressed, international};
    // This entry travels through options.text rather than the metadata, and comes back on loading
    // as a fourth text after the three above.
    text = {{"Exposure", "10 20 1.2 50 30 0"}};
    SaveOptions options;
    // The options keep addresses, which is why both objects belong to the caller: they must live
    // until the last save that uses them.
    options.metadata = &metadata;
    options.text = &text;
    return options;
}

TEST(PngWriter, ChunksAreWellFormedInOrderAndOnce)
{
    ScratchDir dir;
    ImageMetadata metadata;
    std::vector<ImageText> text;
    const SaveOptions options = WithEverything(metadata, text);
    // Image data that does not compress, long enough for several IDAT
    // chunks.
    Case c = MakeCase("noise", 600, 400, IF_RGB24, false, false);
    std::uint32_t seed = 12345;
    for (unsigned char& byte : c.pixels) {
        // The product wraps modulo 2^32, as unsigned arithmetic does. The top byte is used because
        // the low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(seed >> 24);
    }
    // Padding is 0 and IF_RGB24 is the file's own order, so the noise is also the expected rows;
    // those MakeCase computed describe the replaced pattern.
    c.fileRows = c.pixels;
    SaveCase(c, dir.File("chunks.png"), options);
    const Bytes file = ReadBytes(dir.File("chunks.png"));
    const std::vector<RawChunk> chunks = PngChunksOf(file);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());
    std::size_t firstIdat = chunks.size();
    std::size_t lastIdat = 0;
    int idats = 0;
    int exifs = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].type == "IDAT") {
            firstIdat = std::min(firstIdat, i);
            lastIdat = i;
            ++idats;
        }
        exifs += chunks[i].type == "eXIf";
    }
    EXPECT_GT(idats, 1);
    // IDATs at 6, 7 and 8 give 8 - 6 + 1 = 3, their count; a foreign chunk in between would make
    // the span larger.
    EXPECT_EQ(lastIdat - firstIdat + 1, static_cast<std::size_t>(idats)) << "IDAT chunks must follow one another";
    EXPECT_EQ(lastIdat + 2, chunks.size()) << "IEND must follow the image data";
    EXPECT_EQ(exifs, 1);
    for (const char* type : {"iCCP", "eXIf", "iTXt", "zTXt", "tEXt"}) {
        bool before = false;
        for (std::size_t i = 0; i < firstIdat; ++i) {
            before = before || chunks[i].type == type;
        }
        EXPECT_TRUE(before) << type << " before the image data";
    }
    // Every chunk's CRC, as a strict reader checks it.
    std::size_t at = 8;
    // The walk starts behind the 8-byte signature. A chunk takes at least 12 bytes, 4 each for
    // length, type and CRC, so an empty IEND still gets checked.
    while (at + 12 <= file.size()) {
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                                   std::size_t(file[at + 2]) << 8 | file[at + 3];
        // This must hold before the CRC is read, or a wrong length would index past the end of the
        // file.
        ASSERT_LE(at + 12 + length, file.size());
        const std::uint32_t stored = std::uint32_t(file[at + 8 + length]) << 24 |
                                     std::uint32_t(file[at + 9 + length]) << 16 |
                                     std::uint32_t(file[at + 10 + length]) << 8 | file[at + 11 + length];
        // The CRC covers type and data but not the length. For IHDR at 8 with 13 data bytes it
        // runs over 17 bytes from 12, is stored at 29, and the next chunk starts at 33.
        EXPECT_EQ(PngCrc(file.data() + at + 4, length + 4), stored) << "chunk at " << at;
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size());

    DecodedImage loaded;
    std::string error;
    ASSERT_TRUE(LoadImageFile(dir.File("chunks.png"), loaded, error)) << error;
    EXPECT_TRUE(loaded.pixels == c.fileRows);
    EXPECT_EQ(loaded.metadata.exif, metadata.exif);
    EXPECT_EQ(loaded.metadata.icc, metadata.icc);
    EXPECT_EQ(loaded.metadata.xmp, metadata.xmp);
    // Three texts come from the metadata and one from options.text; the XMP is not counted among
    // them. The assertion also guards the index 3 below.
    ASSERT_EQ(loaded.metadata.texts.size(), 4u);
    EXPECT_EQ(loaded.metadata.texts[3].keyword, "Exposure");
}

// A Python with Pillow: Debian's python3 first (python3-pil), then the
// first python3 on the path; empty when neither has it.
std::string PythonWithPillow()
{
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(python) + " -c 'import PIL' >/dev/null 2>&1";
        // The shell returns nonzero both when the interpreter is missing and when the import
        // fails, so one test covers both.
        if (std::system(probe.c_str()) == 0) {
            return python;
        }
    }
    return std::string();
}

TEST(PngWriter, PillowReadsEveryLayoutAndEveryChunk)
{
    const std::string python = PythonWithPillow();
    if (python.empty()) {
        GTEST_SKIP() << "no Python with Pillow (Debian: python3-pil)";
    }
    ScratchDir dir;
    ImageMetadata metadata;
    std::vector<ImageText> text;
    const SaveOptions options = WithEverything(metadata, text);
    const Case cases[] = {
        MakeCase("gray", 61, 23, IF_GRAY8, false, false),   MakeCase("graya", 61, 23, IF_GRAY8, true, false),
        MakeCase("rgb", 61, 23, IF_BGR24, false, false, 2), MakeCase("rgba", 61, 23, IF_BGRX32, false, false),
        MakeCase("rgba2", 61, 23, IF_XRGB32, true, true),
    };
    // One entry per case, by index. The fourth case gets its alpha from byte 3 of IF_BGRX32, the
    // fifth from its plane.
    const char* modes[] = {"L", "LA", "RGB", "RGBA", "RGBA"};
    // The writer leaves a colour profile out of a gray file.
    const bool profiled[] = {false, false, true, true, true};
    WriteBytes(dir.File("read.py"),
               [] {
                   // Pillow cannot use an image after verify(), so the script opens the file again
                   // before decoding. Only string entries are listed, which leaves out the EXIF
                   // and profile bytes, reported by length instead.
                   const std::string script =
                       "import sys\n"
                       "from PIL import Image\n"
                       "path, raw = sys.argv[1], sys.argv[2]\n"
                       "Image.open(path).verify()\n"
                       "im = Image.open(path)\n"
                       "im.load()\n"
                       "open(raw, 'wb').write(im.tobytes())\n"
                       "keys = sorted(k for k in im.info if isinstance(im.info[k], str))\n"
                       "print(im.mode, im.size[0], im.size[1], len(im.info.get('exif', b'')),\n"
                       "      len(im.info.get('icc_profile', b'')), ','.join(keys),\n"
                       "      im.info.get('Exposure'), im.info.get('Comment'))\n";
                   return Bytes(script.begin(), script.end());
               }());
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name + ".png");
        SaveCase(c, path, options);
        const std::string command =
            python + " " + dir.File("read.py") + " " + path + " " + dir.File(c.name + ".raw") + " 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        // Reading to the end before pclose keeps the script from blocking on a full pipe. Error
        // output is merged in, so a Python traceback appears in the failure message.
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        ASSERT_EQ(::pclose(pipe), 0) << output;
        // Pillow hands out the EXIF block behind its JPEG marker name.
        const std::string expected = std::string(modes[i]) + " 61 23 " + std::to_string(6 + metadata.exif.size()) +
                                     " " + std::to_string(profiled[i] ? metadata.icc.size() : 0) +
                                     " Comment,Description,Exposure,Title,XML:com.adobe.xmp 10 20 1.2 50 30 0 a plain "
                                     "text\n";
        EXPECT_EQ(output, expected);
        EXPECT_TRUE(ReadBytes(dir.File(c.name + ".raw")) == c.fileRows);
    }
}

}  // namespace
