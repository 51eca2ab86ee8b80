// scripts/preview.lua through the imageeng binary: layout, scaling, the
// parameters in the PNG's text entries, usage errors.
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <png.h>

#include "HostProcess.h"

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
    // a histogram of 100 rows under each, margins of 8.
    const DecodedImage preview = Load(dir.File("preview.png"));
    EXPECT_EQ(preview.width, 200u);
    EXPECT_EQ(preview.height, 59u + 100u + 24u);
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
             {dir.File("in.png"), dir.File("out.jpg")},
             {dir.File("in.png"), dir.File("out.png"), "1", "2"},
             {dir.File("in.png"), dir.File("out.png"), "--width", "5"},
             {dir.File("in.png"), dir.File("out.png"), "--auto", "0", "0", "1", "0", "0", "0"},
             {dir.File("in.png"), dir.File("out.png"), "x", "0", "1", "0", "0", "0"},
         }) {
        std::string errors;
        EXPECT_EQ(RunHost(dir, Join({"-q", kPreview}, arguments), &errors), 2) << errors;
        EXPECT_FALSE(Exists(dir.File("out.png")));
    }
}

}  // namespace
