// Netpbm headers as other programs write them: comments, any whitespace,
// and a raster that may start with a whitespace byte.
#include <gtest/gtest.h>

#include <string>

#include "CodecTestSupport.h"

namespace {

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

TEST(PnmHeader, AcceptsCommentsAndAnyWhitespace)
{
    // A 3 x 2 raster whose first bytes are whitespace and '#', which belong
    // to the image, not to the header.
    const std::string gray("\n # \t\r\x0b", 6);
    const std::string colour = std::string(" \n#") + std::string(15, '\xc8');
    struct Case {
        const char* name;
        std::string header;
        bool isGray;
    };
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
    WriteBytes(path, Bytes("P5 2 1 255\nabP5 2 1 255\ncd"));
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
    EXPECT_EQ(image.pixels, Bytes("ab"));
}

}  // namespace
