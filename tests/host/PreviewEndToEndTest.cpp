// scripts/preview.lua through the imageeng binary: layout, scaling, the
// parameters in the PNG's text entries, usage errors.
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <png.h>

#include "HostProcess.h"
#include "MetadataTestSupport.h"

namespace {

const std::string kPreview = std::string(KIV_SOURCE_DIR) + "/scripts/preview.lua";

std::map<std::string, std::string> PngText(const std::string& path)
{
    std::map<std::string, std::string> entries;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return entries;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_textp text = nullptr;
        const int count = png_get_text(png, info, &text, nullptr);
        for (int i = 0; i < count; ++i) {
            entries[text[i].key] = text[i].text;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return entries;
}

TEST(Preview, BothImagesFitTheWidthAndTheParametersAreInTheFile)
{
    ScratchDir dir;
    Save(Scene(300, 200, IF_RGB24), dir.File("in.png"));
    std::string errors;
    ASSERT_EQ(RunHost(dir,
                      {"-q", kPreview, dir.File("in.png"), dir.File("preview.png"), "--width", "200", "0", "0", "1",
                       "0", "60", "0"},
                      &errors),
              0)
        << errors;
    // Panels of (200 - 3 x 8) / 2 = 88 pixels, 200 x 88 / 300 = 59 rows high,
    // a histogram of 100 rows under each between a title and an axis line
    // of 9 rows, four caption lines (the name, the values wrapped at 30
    // characters), margins of 8.
    const DecodedImage preview = Load(dir.File("preview.png"));
    EXPECT_EQ(preview.width, 200u);
    EXPECT_EQ(preview.height, 59u + 9u + 100u + 9u + 4u * 9u + 4u * 8u);
    const std::map<std::string, std::string> text = PngText(dir.File("preview.png"));
    EXPECT_EQ(text.at("Exposure"), "brightness 0 contrast 0 gamma 1 highlights 0 shadows 60 invert 0");
    EXPECT_EQ(text.at("Source"), dir.File("in.png"));
    // The shadow lift brightens the right panel's dark scene.
    const auto panelSum = [&](unsigned left) {
        unsigned long sum = 0;
        for (unsigned y = 8; y < 8 + 59; ++y) {
            for (unsigned x = left; x < left + 88; ++x) {
                sum += preview.pixels[(y * preview.width + x) * 3];
            }
        }
        return sum;
    };
    EXPECT_GT(panelSum(8 + 88 + 8), panelSum(8) + 88 * 59 * 5);

    // Suggested parameters by default; a small image is not enlarged.
    ASSERT_EQ(RunHost(dir, {"-q", kPreview, dir.File("in.png"), dir.File("auto.png")}, &errors), 0) << errors;
    EXPECT_EQ(Load(dir.File("auto.png")).width, 2u * 300u + 24u);
    EXPECT_NE(PngText(dir.File("auto.png")).at("Exposure").find("shadows "), std::string::npos);
}

TEST(Preview, UsageErrors)
{
    ScratchDir dir;
    Save(Scene(30, 20, IF_RGB24), dir.File("in.png"));
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {dir.File("in.png"), dir.File("out.gif")},
             {dir.File("in.png"), dir.File("in.png")},
             {dir.File("in.png"), dir.File("out.png"), "--shadows", "40.5"},
             {dir.File("in.png"), dir.File("out.png"), "a.png"},
             {dir.File("in.png"), dir.File("out.png"), "1", "2"},
             {dir.File("in.png"), dir.File("out.png"), "--width", "5"},
             {dir.File("in.png"), dir.File("out.png"), "--auto", "0", "0", "1", "0", "0", "0"},
             {dir.File("in.png"), dir.File("out.png"), "x", "0", "1", "0", "0", "0"},
         }) {
        std::string errors;
        EXPECT_EQ(RunHost(dir, Join({"-q", kPreview}, arguments), &errors), 2) << errors;
        EXPECT_FALSE(Exists(dir.File("out.png")));
        EXPECT_FALSE(Exists(dir.File("out.gif")));
    }
}

// Shown as viewers show it (EXIF orientation 6: turned clockwise), as JPEG,
// with its name and values written under the histograms; RGBA taken as its
// colour, as auto-exposure takes it.
TEST(Preview, TurnedAsShownCaptionedAndWrittenAsJpeg)
{
    ScratchDir dir;
    Save(Scene(64, 48, IF_RGB24), dir.File("plain.jpg"));
    WriteBytes(dir.File("turned.jpg"), SpliceJpegSegments(ReadBytes(dir.File("plain.jpg")), {ExifSegment(MakeExif(6))}));
    std::string errors;
    ASSERT_EQ(RunHost(dir, {"-q", kPreview, dir.File("turned.jpg"), dir.File("turned.png"), "--shadows", "40"},
                      &errors),
              0)
        << errors;
    const DecodedImage stored = Load(dir.File("turned.jpg"));
    const DecodedImage preview = Load(dir.File("turned.png"));
    ASSERT_EQ(preview.width, 2u * 48u + 24u) << "the panels are portrait";
    for (unsigned y = 0; y < 64; y += 7) {
        for (unsigned x = 0; x < 48; x += 5) {
            // Shown (x, y) is stored (y, 47 - x): the bottom-left corner comes to the top.
            const unsigned char* shown = &preview.pixels[((8 + y) * preview.width + 8 + x) * 3];
            const unsigned char* source = &stored.pixels[((47 - x) * 64 + y) * 3];
            ASSERT_EQ(std::vector<unsigned char>(shown, shown + 3), std::vector<unsigned char>(source, source + 3))
                << x << "," << y;
        }
    }
    // The caption: light text in the rows under the graphs' axis line.
    const unsigned captionTop = 8 + 64 + 8 + 9 + 100 + 9 + 8;
    unsigned ink = 0;
    for (unsigned y = captionTop; y < preview.height; ++y) {
        for (unsigned x = 0; x < preview.width; ++x) {
            ink += preview.pixels[(y * preview.width + x) * 3] == 230;
        }
    }
    EXPECT_GT(ink, 100u);

    ASSERT_EQ(RunHost(dir, {"-q", kPreview, dir.File("turned.jpg"), dir.File("turned-preview.jpg"), "--quality", "90"},
                      &errors),
              0)
        << errors;
    const DecodedImage jpeg = Load(dir.File("turned-preview.jpg"));
    EXPECT_EQ(jpeg.encoding.quality, 90);
    EXPECT_EQ(jpeg.width, preview.width);

    // RGBA: the colour is previewed, and analysed, as the same colour without alpha.
    const DecodedImage colour = Scene(40, 30, IF_RGB24);
    const std::vector<unsigned char> alpha(40 * 30, 128);
    SaveOptions withAlpha;
    withAlpha.alpha = alpha.data();
    withAlpha.alphaStride = 40;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(SaveImageFile(dir.File("rgba.png"), colour.pixels.data(), 40, 30, 40 * 3, IF_RGB24, withAlpha,
                              warnings, error))
        << error;
    Save(colour, dir.File("opaque.png"));
    ASSERT_EQ(RunHost(dir, {"-q", kPreview, dir.File("rgba.png"), dir.File("rgba-preview.png")}, &errors), 0) << errors;
    ASSERT_EQ(RunHost(dir, {"-q", kPreview, dir.File("opaque.png"), dir.File("opaque-preview.png")}, &errors), 0);
    EXPECT_EQ(PngText(dir.File("rgba-preview.png")).at("Exposure"), PngText(dir.File("opaque-preview.png")).at("Exposure"));
    Host analyse(dir, {"-q", "-j", "1", std::string(KIV_SOURCE_DIR) + "/scripts/analyse.lua", dir.File("rgba.png"),
                       dir.File("opaque.png")});
    ASSERT_EQ(analyse.Wait(), 0) << analyse.Stderr();
    const std::string report = analyse.Stdout();
    const std::size_t second = report.find(dir.File("opaque.png"));
    ASSERT_NE(second, std::string::npos) << report;
    const auto suggested = [&](std::size_t from) {
        const std::size_t at = report.find("suggested:", from);
        return report.substr(at, report.find('\n', at) - at);
    };
    EXPECT_EQ(suggested(0), suggested(second)) << report;
}

}  // namespace
