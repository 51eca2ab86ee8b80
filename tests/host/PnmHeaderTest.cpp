// Netpbm headers as other programs write them: comments, any whitespace,
// and a raster that may start with a whitespace byte; headers that claim
// more than the file holds; the raster read into the caller's storage.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CodecTestSupport.h"

namespace {

// Copies by length, so a NUL byte in the text would not end it.
std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

TEST(PnmHeader, AcceptsCommentsAndAnyWhitespace)
{
    // A 3 x 2 raster whose first bytes are whitespace and '#', which belong
    // to the image, not to the header.
    const std::string gray("\n # \t\r\x0b", 6);
    // Three bytes plus fifteen make 18, which is 3 x 2 pixels of three samples.
    const std::string colour = std::string(" \n#") + std::string(15, '\xc8');
    struct Case {
        const char* name;
        std::string header;
        bool isGray;
    };
    // Exactly one whitespace byte after the maxval ends the header. In the plain gray case the
    // file reads 255, newline, newline: the first closes the header and the second is the first
    // pixel, so a reader that skips runs there would lose it.
    const Case cases[] = {
        {"plain", "P5\n3 2\n255\n", true},
        {"comments on their own lines", "P5\n# made by hand\n3 2\n# maxval next\n255\n", true},
        {"comments after tokens", "P5# type\n3# width\n2 #height\n255\n", true},
        {"tabs and carriage returns", "P5\t3\r\n2\t255\t", true},
        {"comment ended by carriage return", "P5 #x\r3 2 255 ", true},
        {"runs of whitespace", "P6  \n\n 3    2 \n\n255\n", false},
        {"leading zeros", "P6 003 02 0255\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string& raster = c.isGray ? gray : colour;
        const std::string path = dir.File("image.pnm");
        WriteBytes(path, Bytes(c.header + raster));
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
        EXPECT_EQ(image.width, 3u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(image.format, c.isGray ? IF_GRAY8 : IF_RGB24);
        EXPECT_EQ(image.pixels, Bytes(raster));
    }
}

TEST(PnmHeader, IgnoresDataAfterTheFirstImage)
{
    ScratchDir dir;
    const std::string path = dir.File("stream.pgm");
    // Two gray pixels take two bytes, so "ab" completes the image and the second header with its
    // "cd" is left over.
    WriteBytes(path, Bytes("P5 2 1 255\nabP5 2 1 255\ncd"));
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
    EXPECT_EQ(image.pixels, Bytes("ab"));
}

// Records what a loader asks for and hands out storage of its own.
class RecordingStorage final : public ImageStorage {
public:
    unsigned char* Allocate(unsigned width, unsigned height, unsigned stride, ImageFormat format) override
    {
        // Counted and recorded before the size limit, so a refused request still leaves a trace.
        ++calls;
        // Widened before multiplying: 65536 x 65536 in 32 bits would wrap to 0 and pass the limit.
        requested = std::uint64_t(stride) * height;
        geometry = {width, height, stride, static_cast<unsigned>(format)};
        // Requests above 1048576 bytes get null, so a wild header claim cannot make the test
        // itself allocate hundreds of megabytes.
        if (requested > (std::uint64_t(1) << 20)) {
            return nullptr;
        }
        // The storage belongs to this object, and the returned pointer holds until the next call
        // reassigns rows.
        rows.assign(static_cast<std::size_t>(requested), 0);
        return rows.data();
    }
    int calls = 0;
    std::uint64_t requested = 0;
    std::vector<unsigned> geometry;
    std::vector<unsigned char> rows;
};

TEST(PnmHeader, ClaimingMoreThanTheFileHoldsIsRefusedBeforeAnyStorageIsAsked)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault;
    };
    // 16384 x 16384 pixels of 3 samples give the 805306368 bytes in the first message. The second
    // case sits on the boundary, 15 bytes of 16.
    const Case cases[] = {
        {"30-byte PPM claiming 16384 x 16384", "P6\n16384 16384\n255\n" + std::string(12, 'x'),
         "truncated PPM data: the header claims 16384 x 16384 pixels (805306368 bytes), the file holds 12"},
        {"PGM one byte short", "P5 4 4 255\n" + std::string(15, 'x'),
         "truncated PGM data: the header claims 4 x 4 pixels (16 bytes), the file holds 15"},
        {"header and nothing else", "P5 4 4 255\n",
         "truncated PGM data: the header claims 4 x 4 pixels (16 bytes), the file holds 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteBytes(dir.File("lying.pnm"), Bytes(c.bytes));
        RecordingStorage storage;
        std::string error;
        EXPECT_FALSE(LoadImageFile(dir.File("lying.pnm"), storage, error));
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
        // Zero calls shows that the size check comes before Allocate; a request that was made and
        // refused would count 1.
        EXPECT_EQ(storage.calls, 0) << "asked for " << storage.requested << " bytes";
    }
}

TEST(PnmHeader, RasterGoesStraightIntoTheCallersStorage)
{
    ScratchDir dir;
    WriteBytes(dir.File("image.ppm"), Bytes("P6 2 3 255\n" + std::string("abcdefghijklmnopqr") + "trailing"));
    RecordingStorage storage;
    std::string error;
    ASSERT_TRUE(LoadImageFile(dir.File("image.ppm"), storage, error)) << error;
    EXPECT_EQ(storage.calls, 1);
    // The stride asked for is packed, 2 x 3 = 6 bytes, and three rows of it are the 18 letters
    // before "trailing".
    EXPECT_EQ(storage.geometry, (std::vector<unsigned>{2, 3, 6, IF_RGB24}));
    EXPECT_EQ(storage.rows, Bytes("abcdefghijklmnopqr"));
}

}  // namespace
