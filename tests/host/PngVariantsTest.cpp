// PNG files our saver never writes (palette, 16-bit, low bit depths,
// transparency keys, gray with alpha, interlacing), written by libpng here
// and checked pixel by pixel after loading.
#include <gtest/gtest.h>

#include <png.h>

#include <functional>
#include <string>

#include "CodecTestSupport.h"

namespace {

// Five pixels leave the low bit depths with a partly filled last byte: 5 bits at depth 1, and 10
// bits, so two bytes, at depth 2.
constexpr unsigned kW = 5;
// With three rows the third Adam7 pass, which starts at row 4, is empty, so the interlaced cases
// cover a skipped pass.
constexpr unsigned kH = 3;

// The sample every case derives its pixels from, 0..65535.
unsigned Sample16(unsigned x, unsigned y, unsigned c)
{
    // Unsigned arithmetic, then reduced to 16 bits: (4, 2, 2) gives 116800, which becomes 51264.
    // Both bytes of a sample vary, so a swapped byte order changes the result.
    return (x * 9973u + y * 30011u + c * 7919u + x * y * 131u) & 0xffffu;
}

// libpng's scaling of 16-bit samples: rounding v * 255 / 65535.
unsigned char To8(unsigned v) { return static_cast<unsigned char>((v * 255u + 32767u) / 65535u); }

using Bytes = std::vector<unsigned char>;

// One variant: the file's samples of each pixel (each of bitDepth bits, in
// the order the colour type stores them) and the bytes the loader must give.
struct VariantCase {
    const char* name;
    int colorType;
    int bitDepth;
    // Returns one value per channel of colorType, and a value must fit in bitDepth bits, since
    // MakePng doesn't mask the packed ones.
    std::function<std::vector<unsigned>(unsigned x, unsigned y)> samples;
    ImageFormat format;
    // Bytes in memory order, so blue comes first and alpha last for IF_BGRX32.
    std::function<Bytes(unsigned x, unsigned y)> expected;
    std::function<void(TestPng&)> chunks = {};  // palette and transparency, when the case has them
};

// The rows of the file: 16-bit samples big-endian, samples below 8 bits
// packed high bits first, each row padded to whole bytes.
TestPng MakePng(const VariantCase& c)
{
    TestPng png{};
    png.width = kW;
    png.height = kH;
    png.colorType = c.colorType;
    png.bitDepth = c.bitDepth;
    for (unsigned y = 0; y < kH; ++y) {
        Bytes row;
        // Counts the bits packed into this row. Starting again at zero makes the next row begin on
        // a fresh byte.
        unsigned bits = 0;
        for (unsigned x = 0; x < kW; ++x) {
            for (unsigned sample : c.samples(x, y)) {
                if (c.bitDepth == 16) {
                    row.push_back(static_cast<unsigned char>(sample >> 8));
                    row.push_back(static_cast<unsigned char>(sample & 0xff));
                } else if (c.bitDepth == 8) {
                    row.push_back(static_cast<unsigned char>(sample));
                } else {
                    if (bits % 8 == 0) {
                        row.push_back(0);
                    }
                    // Depths 1, 2 and 4 divide 8, so a sample never straddles two bytes. At depth
                    // 2 the second pixel is shifted by 8 - 2 - 2 = 4; the indices 0, 1, 2, 3, 0 of
                    // the first palette row pack to 0x1B 0x00.
                    row.back() |= static_cast<unsigned char>(sample << (8 - c.bitDepth - bits % 8));
                    bits += static_cast<unsigned>(c.bitDepth);
                }
            }
        }
        png.rows.insert(png.rows.end(), row.begin(), row.end());
    }
    // Cases without extra chunks leave this function empty, and calling an empty std::function
    // would throw.
    if (c.chunks) {
        c.chunks(png);
    }
    return png;
}

// Joins the expected pixels row by row without padding, which matches the stride the test requires
// of the loaded image.
Bytes ExpectedPixels(const VariantCase& c)
{
    Bytes out;
    for (unsigned y = 0; y < kH; ++y) {
        for (unsigned x = 0; x < kW; ++x) {
            const Bytes pixel = c.expected(x, y);
            out.insert(out.end(), pixel.begin(), pixel.end());
        }
    }
    return out;
}

// Four-entry palette; index = (x + y) % 4.
const unsigned char kPalette[] = {10, 20, 30, 200, 100, 0, 0, 255, 128, 250, 250, 250};
const unsigned char kPaletteAlpha[] = {0, 128};  // entries 2 and 3 opaque

// Brace-initialising Bytes rejects a narrowing conversion from a computed unsigned, so the cases
// convert explicitly through this.
unsigned char Byte(unsigned v) { return static_cast<unsigned char>(v); }

// The table pairs the samples put in the file with the pixels they must load as, both computed
// from the same x and y. Cases with alpha or a transparency key expect IF_BGRX32, the others
// IF_RGB24 or IF_GRAY8. Low-depth gray must be stretched to the full range: Gray2 turns 0 to 3
// into 0, 85, 170 and 255, and Gray1 turns 1 into 255. Gray1 shifts 0xA8 right by one per row,
// giving 10101, 01010 and 00101.
std::vector<VariantCase> Cases()
{
    // The cases capture this and `palette` by value, because the returned functions run after
    // these locals are gone.
    const auto index = [](unsigned x, unsigned y) { return (x + y) % 4; };
    const auto palette = [](TestPng& png) { png.palette.assign(std::begin(kPalette), std::end(kPalette)); };
    return {
        {"Palette8", PNG_COLOR_TYPE_PALETTE, 8,
         [=](unsigned x, unsigned y) { return std::vector<unsigned>{index(x, y)}; }, IF_RGB24,
         [=](unsigned x, unsigned y) {
             const unsigned i = index(x, y);
             return Bytes{kPalette[3 * i], kPalette[3 * i + 1], kPalette[3 * i + 2]};
         },
         palette},
        {"Palette2WithAlpha", PNG_COLOR_TYPE_PALETTE, 2,
         [=](unsigned x, unsigned y) { return std::vector<unsigned>{index(x, y)}; }, IF_BGRX32,
         [=](unsigned x, unsigned y) {
             const unsigned i = index(x, y);
             // The palette is stored as RGB, so the channels are reversed here. Index 1 gives 0,
             // 100, 200 with alpha 128.
             return Bytes{kPalette[3 * i + 2], kPalette[3 * i + 1], kPalette[3 * i],
                          Byte(i < 2 ? kPaletteAlpha[i] : 255)};
         },
         [=](TestPng& png) {
             palette(png);
             png.paletteAlpha.assign(std::begin(kPaletteAlpha), std::end(kPaletteAlpha));
         }},
        {"Rgb16", PNG_COLOR_TYPE_RGB, 16,
         [](unsigned x, unsigned y) {
             return std::vector<unsigned>{Sample16(x, y, 0), Sample16(x, y, 1), Sample16(x, y, 2)};
         },
         IF_RGB24,
         [](unsigned x, unsigned y) {
             return Bytes{To8(Sample16(x, y, 0)), To8(Sample16(x, y, 1)), To8(Sample16(x, y, 2))};
         }},
        {"Gray16", PNG_COLOR_TYPE_GRAY, 16,
         [](unsigned x, unsigned y) { return std::vector<unsigned>{Sample16(x, y, 0)}; }, IF_GRAY8,
         [](unsigned x, unsigned y) { return Bytes{To8(Sample16(x, y, 0))}; }},
        {"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16,
         [](unsigned x, unsigned y) {
             return std::vector<unsigned>{Sample16(x, y, 0), Sample16(x, y, 1), Sample16(x, y, 2), Sample16(x, y, 3)};
         },
         IF_BGRX32,
         [](unsigned x, unsigned y) {
             return Bytes{To8(Sample16(x, y, 2)), To8(Sample16(x, y, 1)), To8(Sample16(x, y, 0)),
                          To8(Sample16(x, y, 3))};
         }},
        {"GrayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8,
         [](unsigned x, unsigned y) {
             // Gray reaches at most 4 * 50 + 2 = 202 and alpha falls no lower than 255 - 160 = 95,
             // so neither wraps in 8 bits.
             return std::vector<unsigned>{x * 50 + y, 255 - x * 40};
         },
         IF_BGRX32,
         [](unsigned x, unsigned y) {
             const unsigned char g = Byte(x * 50 + y);
             return Bytes{g, g, g, Byte(255 - x * 40)};
         }},
        {"GrayKey8", PNG_COLOR_TYPE_GRAY, 8,
         [](unsigned x, unsigned y) { return std::vector<unsigned>{(x + y) % 2 ? 100u : 30u}; }, IF_BGRX32,
         [](unsigned x, unsigned y) {
             // Pixels whose gray equals the key, 100, must come back with alpha 0 but keep their
             // gray value; the 30s stay opaque.
             const bool key = (x + y) % 2;
             const unsigned char g = key ? 100 : 30;
             return Bytes{g, g, g, Byte(key ? 0 : 255)};
         },
         [](TestPng& png) {
             png.hasTransparentColor = true;
             png.transparentGray = 100;
         }},
        {"RgbKey8", PNG_COLOR_TYPE_RGB, 8,
         [](unsigned x, unsigned y) {
             // Off the diagonal, blue runs from 4 to 8 and is the one channel that differs from
             // the key. Matching red and green alone would wrongly make those pixels transparent.
             return std::vector<unsigned>{1, 2, x == y ? 3 : 4 + x};
         },
         IF_BGRX32,
         [](unsigned x, unsigned y) {
             return x == y ? Bytes{3, 2, 1, 0} : Bytes{Byte(4 + x), 2, 1, 255};
         },
         [](TestPng& png) {
             png.hasTransparentColor = true;
             png.transparentRgb[0] = 1;
             png.transparentRgb[1] = 2;
             png.transparentRgb[2] = 3;
         }},
        {"Gray1", PNG_COLOR_TYPE_GRAY, 1,
         [](unsigned x, unsigned y) { return std::vector<unsigned>{((0xA8u >> y) >> (7 - x)) & 1u}; }, IF_GRAY8,
         [](unsigned x, unsigned y) { return Bytes{Byte(((0xA8u >> y) >> (7 - x)) & 1u ? 255 : 0)}; }},
        {"Gray2", PNG_COLOR_TYPE_GRAY, 2, [=](unsigned x, unsigned y) { return std::vector<unsigned>{index(x, y)}; },
         IF_GRAY8, [=](unsigned x, unsigned y) { return Bytes{Byte(85 * index(x, y))}; }},
    };
}

// Writes each case both plain and interlaced and expects the same pixels, since interlacing
// changes the order in the file and not the picture.
TEST(PngVariants, DecodeToEightBitGrayRgbOrBgra)
{
    for (const VariantCase& c : Cases()) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (interlaced ? " interlaced" : ""));
            ScratchDir dir;
            TestPng png = MakePng(c);
            // MakePng gives the rows in normal order in both runs; this flag is the difference
            // between the two files.
            png.interlaced = interlaced;
            const std::string path = dir.File("variant.png");
            WriteTestPng(path, png);
            DecodedImage image;
            std::string error;
            // A failed load ends the whole test, leaving later cases unrun, whereas the EXPECT
            // checks below let it go on.
            ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
            EXPECT_EQ(image.width, kW);
            EXPECT_EQ(image.height, kH);
            EXPECT_EQ(image.format, c.format);
            // The rows must be tightly packed, or the comparison with ExpectedPixels below would
            // also take in padding.
            EXPECT_EQ(image.stride, kW * BytesPerPixel(c.format));
            EXPECT_EQ(image.pixels, ExpectedPixels(c));
        }
    }
}

// Interlacing on a size where the seven passes are all non-empty and uneven.
TEST(PngVariants, InterlacedMatchesProgressiveOnALargerImage)
{
    ScratchDir dir;
    TestPng png{};
    png.colorType = PNG_COLOR_TYPE_RGB;
    png.bitDepth = 8;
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
    // Eight-bit RGB loads with its bytes unchanged, so the written rows are the expected pixels.
    // Checking the plain file too shows whether a failure comes from interlacing or from loading
    // in general.
    EXPECT_EQ(plain.pixels, png.rows);
    EXPECT_EQ(adam7.pixels, png.rows);
}

}  // namespace
