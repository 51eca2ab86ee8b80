// PNG files our saver never writes (palette, 16-bit, low bit depths,
// transparency keys, gray with alpha, interlacing), written by libpng here
// and checked pixel by pixel after loading.
#include <gtest/gtest.h>

#include <png.h>

#include <functional>
#include <string>

#include "CodecTestSupport.h"

namespace {

constexpr unsigned kW = 5;
constexpr unsigned kH = 3;

// The sample every case derives its pixels from, 0..65535.
unsigned Sample16(unsigned x, unsigned y, unsigned c)
{
    return (x * 9973u + y * 30011u + c * 7919u + x * y * 131u) & 0xffffu;
}

// libpng's scaling of 16-bit samples: rounding v * 255 / 65535.
unsigned char To8(unsigned v) { return static_cast<unsigned char>((v * 255u + 32767u) / 65535u); }

void Put16(std::vector<unsigned char>& bytes, unsigned v)
{
    bytes.push_back(static_cast<unsigned char>(v >> 8));
    bytes.push_back(static_cast<unsigned char>(v & 0xff));
}

struct VariantCase {
    const char* name;
    std::function<TestPng()> make;
    ImageFormat format;
    std::function<std::vector<unsigned char>()> expect;
};

TestPng Base(int colorType, int bitDepth)
{
    TestPng png{};
    png.width = kW;
    png.height = kH;
    png.colorType = colorType;
    png.bitDepth = bitDepth;
    return png;
}

// Four-entry palette; index = (x + y) % 4.
const unsigned char kPalette[] = {10, 20, 30, 200, 100, 0, 0, 255, 128, 250, 250, 250};
const unsigned char kPaletteAlpha[] = {0, 128};  // entries 2 and 3 opaque

std::vector<VariantCase> Cases()
{
    std::vector<VariantCase> cases;
    cases.push_back({"Palette8",
                     [] {
                         TestPng png = Base(PNG_COLOR_TYPE_PALETTE, 8);
                         png.palette.assign(std::begin(kPalette), std::end(kPalette));
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x)
                                 png.rows.push_back((x + y) % 4);
                         return png;
                     },
                     IF_RGB24,
                     [] {
                         std::vector<unsigned char> out;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x)
                                 for (unsigned c = 0; c < 3; ++c)
                                     out.push_back(kPalette[3 * ((x + y) % 4) + c]);
                         return out;
                     }});
    cases.push_back({"Palette2WithAlpha",
                     [] {
                         // Two bits per index, packed four to a byte, high bits first.
                         TestPng png = Base(PNG_COLOR_TYPE_PALETTE, 2);
                         png.palette.assign(std::begin(kPalette), std::end(kPalette));
                         png.paletteAlpha.assign(std::begin(kPaletteAlpha), std::end(kPaletteAlpha));
                         for (unsigned y = 0; y < kH; ++y) {
                             unsigned char bytes[2] = {};
                             for (unsigned x = 0; x < kW; ++x)
                                 bytes[x / 4] |= static_cast<unsigned char>(((x + y) % 4) << (6 - 2 * (x % 4)));
                             png.rows.insert(png.rows.end(), bytes, bytes + 2);
                         }
                         return png;
                     },
                     IF_BGRX32,
                     [] {
                         std::vector<unsigned char> out;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x) {
                                 const unsigned i = (x + y) % 4;
                                 out.push_back(kPalette[3 * i + 2]);
                                 out.push_back(kPalette[3 * i + 1]);
                                 out.push_back(kPalette[3 * i]);
                                 out.push_back(i < 2 ? kPaletteAlpha[i] : 255);
                             }
                         return out;
                     }});
    cases.push_back({"Rgb16",
                     [] {
                         TestPng png = Base(PNG_COLOR_TYPE_RGB, 16);
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x)
                                 for (unsigned c = 0; c < 3; ++c)
                                     Put16(png.rows, Sample16(x, y, c));
                         return png;
                     },
                     IF_RGB24,
                     [] {
                         std::vector<unsigned char> out;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x)
                                 for (unsigned c = 0; c < 3; ++c)
                                     out.push_back(To8(Sample16(x, y, c)));
                         return out;
                     }});
    cases.push_back({"Gray16",
                     [] {
                         TestPng png = Base(PNG_COLOR_TYPE_GRAY, 16);
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x)
                                 Put16(png.rows, Sample16(x, y, 0));
                         return png;
                     },
                     IF_GRAY8,
                     [] {
                         std::vector<unsigned char> out;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x)
                                 out.push_back(To8(Sample16(x, y, 0)));
                         return out;
                     }});
    cases.push_back({"Rgba16",
                     [] {
                         TestPng png = Base(PNG_COLOR_TYPE_RGB_ALPHA, 16);
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x)
                                 for (unsigned c = 0; c < 4; ++c)
                                     Put16(png.rows, Sample16(x, y, c));
                         return png;
                     },
                     IF_BGRX32,
                     [] {
                         std::vector<unsigned char> out;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x)
                                 for (unsigned c : {2u, 1u, 0u, 3u})
                                     out.push_back(To8(Sample16(x, y, c)));
                         return out;
                     }});
    cases.push_back({"GrayAlpha8",
                     [] {
                         TestPng png = Base(PNG_COLOR_TYPE_GRAY_ALPHA, 8);
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x) {
                                 png.rows.push_back(static_cast<unsigned char>(x * 50 + y));
                                 png.rows.push_back(static_cast<unsigned char>(255 - x * 40));
                             }
                         return png;
                     },
                     IF_BGRX32,
                     [] {
                         std::vector<unsigned char> out;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x) {
                                 const auto g = static_cast<unsigned char>(x * 50 + y);
                                 out.insert(out.end(), {g, g, g, static_cast<unsigned char>(255 - x * 40)});
                             }
                         return out;
                     }});
    cases.push_back({"GrayKey8",
                     [] {
                         TestPng png = Base(PNG_COLOR_TYPE_GRAY, 8);
                         png.hasTransparentColor = true;
                         png.transparentGray = 100;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x)
                                 png.rows.push_back((x + y) % 2 ? 100 : 30);
                         return png;
                     },
                     IF_BGRX32,
                     [] {
                         std::vector<unsigned char> out;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x) {
                                 const bool key = (x + y) % 2;
                                 const unsigned char g = key ? 100 : 30;
                                 out.insert(out.end(), {g, g, g, static_cast<unsigned char>(key ? 0 : 255)});
                             }
                         return out;
                     }});
    cases.push_back({"RgbKey8",
                     [] {
                         TestPng png = Base(PNG_COLOR_TYPE_RGB, 8);
                         png.hasTransparentColor = true;
                         png.transparentRgb[0] = 1;
                         png.transparentRgb[1] = 2;
                         png.transparentRgb[2] = 3;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x) {
                                 if (x == y) {
                                     png.rows.insert(png.rows.end(), {1, 2, 3});
                                 } else {
                                     png.rows.insert(png.rows.end(), {1, 2, static_cast<unsigned char>(4 + x)});
                                 }
                             }
                         return png;
                     },
                     IF_BGRX32,
                     [] {
                         std::vector<unsigned char> out;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x) {
                                 if (x == y) {
                                     out.insert(out.end(), {3, 2, 1, 0});
                                 } else {
                                     out.insert(out.end(), {static_cast<unsigned char>(4 + x), 2, 1, 255});
                                 }
                             }
                         return out;
                     }});
    cases.push_back({"Gray1",
                     [] {
                         TestPng png = Base(PNG_COLOR_TYPE_GRAY, 1);
                         // One byte per row: bits for x = 0..4, high bit first.
                         for (unsigned y = 0; y < kH; ++y)
                             png.rows.push_back(static_cast<unsigned char>(0xA8 >> y));
                         return png;
                     },
                     IF_GRAY8,
                     [] {
                         std::vector<unsigned char> out;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x)
                                 out.push_back(((0xA8 >> y) >> (7 - x)) & 1 ? 255 : 0);
                         return out;
                     }});
    cases.push_back({"Gray2",
                     [] {
                         TestPng png = Base(PNG_COLOR_TYPE_GRAY, 2);
                         for (unsigned y = 0; y < kH; ++y) {
                             unsigned char bytes[2] = {};
                             for (unsigned x = 0; x < kW; ++x)
                                 bytes[x / 4] |= static_cast<unsigned char>(((x + y) % 4) << (6 - 2 * (x % 4)));
                             png.rows.insert(png.rows.end(), bytes, bytes + 2);
                         }
                         return png;
                     },
                     IF_GRAY8,
                     [] {
                         std::vector<unsigned char> out;
                         for (unsigned y = 0; y < kH; ++y)
                             for (unsigned x = 0; x < kW; ++x)
                                 out.push_back(static_cast<unsigned char>(85 * ((x + y) % 4)));
                         return out;
                     }});
    return cases;
}

TEST(PngVariants, DecodeToEightBitGrayRgbOrBgra)
{
    for (const VariantCase& c : Cases()) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (interlaced ? " interlaced" : ""));
            ScratchDir dir;
            TestPng png = c.make();
            png.interlaced = interlaced;
            const std::string path = dir.File("variant.png");
            WriteTestPng(path, png);
            DecodedImage image;
            std::string error;
            ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
            EXPECT_EQ(image.width, kW);
            EXPECT_EQ(image.height, kH);
            EXPECT_EQ(image.format, c.format);
            EXPECT_EQ(image.stride, kW * BytesPerPixel(c.format));
            EXPECT_EQ(image.pixels, c.expect());
        }
    }
}

// Interlacing on a size where the seven passes are all non-empty and uneven.
TEST(PngVariants, InterlacedMatchesProgressiveOnALargerImage)
{
    ScratchDir dir;
    TestPng png = Base(PNG_COLOR_TYPE_RGB, 8);
    png.width = 67;
    png.height = 41;
    for (unsigned y = 0; y < png.height; ++y)
        for (unsigned x = 0; x < png.width; ++x)
            for (unsigned c = 0; c < 3; ++c)
                png.rows.push_back(static_cast<unsigned char>(x * 3 + y * 5 + c * 70));
    WriteTestPng(dir.File("plain.png"), png);
    png.interlaced = true;
    WriteTestPng(dir.File("adam7.png"), png);
    DecodedImage plain;
    DecodedImage adam7;
    std::string error;
    ASSERT_TRUE(LoadImageFile(dir.File("plain.png"), plain, error)) << error;
    ASSERT_TRUE(LoadImageFile(dir.File("adam7.png"), adam7, error)) << error;
    EXPECT_EQ(plain.pixels, png.rows);
    EXPECT_EQ(adam7.pixels, png.rows);
}

}  // namespace
