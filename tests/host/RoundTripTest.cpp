// Save then load, for every engine format into every file type that takes
// it, with packed and padded strides.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>

#include "CodecTestSupport.h"

namespace {

// These names go into test names, where GoogleTest takes only letters, digits and underscores, so
// a new format needs a case here rather than the "?" fallback.
const char* FormatName(ImageFormat format)
{
    switch (format) {
    case IF_XRGB32:
        return "XRGB32";
    case IF_BGRX32:
        return "BGRX32";
    case IF_XBGR32:
        return "XBGR32";
    case IF_RGB24:
        return "RGB24";
    case IF_BGR24:
        return "BGR24";
    case IF_GRAY8:
        return "GRAY8";
    }
    return "?";
}

const ImageFormat kAllFormats[] = {IF_XRGB32, IF_BGRX32, IF_XBGR32, IF_RGB24, IF_BGR24, IF_GRAY8};
// Odd sizes, so that rows are not multiples of 4 bytes and JPEG blocks are
// partly outside the image.
constexpr unsigned kWidth = 37;
constexpr unsigned kHeight = 23;
// Extra bytes at the end of each row. IF_GRAY8 with 13 has a stride of 37 + 13 = 50, so a writer
// that assumes packed rows drifts 13 bytes further with each row.
const unsigned kPaddings[] = {0, 1, 13};

struct LosslessCase {
    const char* extension;
    ImageFormat format;
    unsigned padding;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LosslessCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const LosslessCase& c, std::ostream* out)
{
    *out << c.extension << " " << FormatName(c.format) << " padding " << c.padding;
}

// Every format into every lossless type that takes it: PGM only gray, PPM
// only colour.
std::vector<LosslessCase> LosslessCases()
{
    // .png and .pnm take six formats each, .pgm one and .ppm five; these 18 pairs with three
    // paddings give 54 cases.
    std::vector<LosslessCase> cases;
    for (const char* extension : {".png", ".pgm", ".ppm", ".pnm"}) {
        for (ImageFormat format : kAllFormats) {
            const bool gray = format == IF_GRAY8;
            if ((std::string(extension) == ".pgm" && !gray) || (std::string(extension) == ".ppm" && gray)) {
                continue;
            }
            for (unsigned padding : kPaddings) {
                cases.push_back({extension, format, padding});
            }
        }
    }
    return cases;
}

class LosslessRoundTrip : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessRoundTrip, DecodesToTheSavedPixels)
{
    const LosslessCase c = GetParam();
    ScratchDir dir;
    const unsigned stride = kWidth * BytesPerPixel(c.format) + c.padding;
    const std::vector<unsigned char> source = PatternImage(kWidth, kHeight, stride, c.format);
    const std::string path = dir.File(std::string("image") + c.extension);
    std::string error;
    ASSERT_TRUE(SaveImageFile(path, source.data(), kWidth, kHeight, stride, c.format, 0, error)) << error;

    DecodedImage image;
    ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
    // Only PNG keeps byte 3 of IF_BGRX32, as alpha.
    const bool keepsAlpha = std::string(c.extension) == ".png";
    const Expected expected = ExpectedDecode(source, kWidth, kHeight, stride, c.format, keepsAlpha);
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    EXPECT_EQ(image.format, expected.format);
    // Loaded rows are packed whatever the source padding was: 37 x 3 = 111 bytes for a colour
    // image without alpha.
    EXPECT_EQ(image.stride, kWidth * BytesPerPixel(expected.format));
    EXPECT_EQ(image.pixels, expected.pixels);
    // The folder must hold the saved file alone, so a temporary file left by the writer would fail
    // here.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{std::string("image") + c.extension});
}

// The + 1 skips the dot of the extension, which a test name cannot contain; .png, IF_RGB24 and 13
// give png_RGB24_pad13.
INSTANTIATE_TEST_SUITE_P(AllFormats, LosslessRoundTrip, ::testing::ValuesIn(LosslessCases()), [](const auto& info) {
    return std::string(info.param.extension + 1) + "_" + FormatName(info.param.format) + "_pad" +
           std::to_string(info.param.padding);
});

class JpegRoundTrip : public ::testing::TestWithParam<std::tuple<ImageFormat, unsigned>> {};

TEST_P(JpegRoundTrip, DecodesCloseToTheSavedPixels)
{
    const auto [format, padding] = GetParam();
    ScratchDir dir;
    const unsigned stride = kWidth * BytesPerPixel(format) + padding;
    // The last argument asks for smooth gradients: hard edges would give large JPEG errors and
    // blur the difference between compression loss and a misread image.
    const std::vector<unsigned char> source = PatternImage(kWidth, kHeight, stride, format, true);
    const std::string path = dir.File("image.jpg");
    std::string error;
    ASSERT_TRUE(SaveImageFile(path, source.data(), kWidth, kHeight, stride, format, 95, error)) << error;

    DecodedImage image;
    ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
    // JPEG has no alpha channel here, so byte 3 of IF_BGRX32 is not expected back.
    const Expected expected = ExpectedDecode(source, kWidth, kHeight, stride, format, false);
    ASSERT_EQ(image.format, expected.format);
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    // The loop below indexes both buffers by one count, so the sizes must agree first.
    ASSERT_EQ(image.pixels.size(), expected.pixels.size());
    // A swapped channel or a misread stride puts samples off by tens of
    // levels; compression at quality 95 on smooth gradients by a few.
    long total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        const int difference = std::abs(int(image.pixels[i]) - int(expected.pixels[i]));
        total += difference;
        worst = std::max(worst, difference);
    }
    // The mean catches a small shift over the whole image, the maximum a few samples far off. For
    // a 37 x 23 colour image, 2553 samples, the differences must sum to less than 5106.
    EXPECT_LT(double(total) / double(expected.pixels.size()), 2.0);
    EXPECT_LT(worst, 16);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, JpegRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kAllFormats), ::testing::ValuesIn(kPaddings)),
                         [](const auto& info) {
                             return std::string(FormatName(std::get<0>(info.param))) + "_pad" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(JpegQuality, ZeroMeansNinetyTwoAndLowerQualityGivesSmallerFiles)
{
    ScratchDir dir;
    const std::vector<unsigned char> source = PatternImage(64, 64, 64 * 3, IF_RGB24);
    std::string error;
    // 0 and -5 both stand for the default, so three of the four files come out alike.
    for (int quality : {0, 92, 10, -5}) {
        const std::string path = dir.File("q" + std::to_string(quality) + ".jpg");
        ASSERT_TRUE(SaveImageFile(path, source.data(), 64, 64, 64 * 3, IF_RGB24, quality, error)) << error;
    }
    // Comparing bytes, not just sizes, works because the same pixels at the same quality must
    // encode identically.
    EXPECT_EQ(ReadBytes(dir.File("q0.jpg")), ReadBytes(dir.File("q92.jpg")));
    EXPECT_EQ(ReadBytes(dir.File("q-5.jpg")), ReadBytes(dir.File("q92.jpg")));
    EXPECT_LT(ReadBytes(dir.File("q10.jpg")).size(), ReadBytes(dir.File("q92.jpg")).size());
}

// The saved type follows the extension in any case, and the loaded type the
// content, whatever the name says.
TEST(FileTypes, ExtensionPicksTheWriterAndContentPicksTheReader)
{
    ScratchDir dir;
    const std::vector<unsigned char> gray = PatternImage(8, 4, 8, IF_GRAY8);
    const std::vector<unsigned char> rgb = PatternImage(8, 4, 24, IF_RGB24);
    struct Case {
        const char* name;
        bool isGray;
        std::vector<unsigned char> magic;
    };
    // .pnm appears twice because the pixel format decides there: gray is written as P5 and colour
    // as P6.
    const Case cases[] = {
        {"a.PNG", false, {0x89, 'P', 'N', 'G'}}, {"b.JpEg", false, {0xff, 0xd8, 0xff}},
        {"c.JPG", true, {0xff, 0xd8, 0xff}},     {"d.Pgm", true, {'P', '5', '\n'}},
        {"e.PPM", false, {'P', '6', '\n'}},      {"f.pnm", true, {'P', '5', '\n'}},
        {"g.pnm", false, {'P', '6', '\n'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(SaveImageFile(path, c.isGray ? gray.data() : rgb.data(), 8, 4, c.isGray ? 8 : 24,
                                  c.isGray ? IF_GRAY8 : IF_RGB24, 0, error))
            << error;
        const std::vector<unsigned char> bytes = ReadBytes(path);
        // std::equal reads as many bytes as the magic is long, so a shorter file must stop the
        // test first.
        ASSERT_GE(bytes.size(), c.magic.size());
        EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin()));

        // a.PNG becomes misnamed-a.PNG.ppm: PNG content under a PPM name, which loads only if the
        // reader looks at the bytes.
        const std::string misnamed = dir.File(std::string("misnamed-") + c.name + ".ppm");
        WriteBytes(misnamed, bytes);
        DecodedImage image;
        ASSERT_TRUE(LoadImageFile(misnamed, image, error)) << error;
        EXPECT_EQ(image.format, c.isGray ? IF_GRAY8 : IF_RGB24);
        EXPECT_EQ(image.width, 8u);
        EXPECT_EQ(image.height, 4u);
    }
}

TEST(FileTypes, RelativeNameIsSavedInTheWorkingFolder)
{
    ScratchDir dir;
    // With a null buffer getcwd allocates the string itself, so it is freed below once the folder
    // is restored.
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    const std::vector<unsigned char> gray = PatternImage(5, 5, 5, IF_GRAY8);
    std::string error;
    // The save and load results are kept and judged only after chdir goes back. An assertion
    // returning here would leave later tests running in the scratch folder and leak the saved
    // path.
    const bool saved = SaveImageFile("here.pgm", gray.data(), 5, 5, 5, IF_GRAY8, 0, error);
    DecodedImage image;
    const bool loaded = LoadImageFile("here.pgm", image, error);
    const int back = ::chdir(previous);
    std::free(previous);
    ASSERT_EQ(back, 0);
    EXPECT_TRUE(saved);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(image.pixels, gray);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"here.pgm"});
}

}  // namespace
