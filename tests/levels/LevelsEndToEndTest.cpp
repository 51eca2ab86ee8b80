// The --analysis choice of the bundled scripts through the imageeng binary:
// standard is today's result to the byte, levels gives values that
// set-exposure reproduces, and analyse and preview report the levels
// suggestion.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "HostProcess.h"

namespace {

// A hazy photograph stand-in: a textured ramp over the whole range squeezed
// into levels 89..217, so that the levels analysis has a clear answer.
DecodedImage HazyScene(unsigned width, unsigned height, ImageFormat format)
{
    // Scene supplies the size, stride and fine detail, and the loop below replaces its bytes,
    // keeping only a remainder of each as texture. The width must be at least 2, because the ramp
    // divides by width - 1.
    DecodedImage image = Scene(width, height, format);
    const unsigned bytes = BytesPerPixel(format);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < image.stride; ++x) {
            // Dividing by the bytes per pixel gives the channels of one pixel the same ramp value,
            // so the haze stays free of a colour cast. At width 120 in IF_RGB24, byte 180 belongs
            // to pixel 60 and gets 60 * 255 / 119 = 128. Padding bytes count as pixels past the
            // right edge, where the ramp can pass 255 and the clamp below holds it.
            const unsigned ramp = (x / bytes) * 255 / (width - 1);
            const unsigned texture = image.pixels[y * image.stride + x] % 12;
            const unsigned level = ramp + texture > 255 ? 255 : ramp + texture;
            // Halving squeezes the range and 89 lifts it: level 0 becomes 89 and level 255 becomes
            // 89 + 127 = 216, so neither end of the scale is used.
            image.pixels[y * image.stride + x] = static_cast<unsigned char>(89 + level / 2);
        }
    }
    return image;
}

// The six values auto-exposure printed, in set-exposure's argument order.
std::vector<std::string> PrintedValues(const std::string& out)
{
    // The fields are separated by two spaces, and only brightness and contrast may carry a minus
    // sign. The search takes the first match in the text, so a caller that expects several such
    // lines has to cut the text at the right label first.
    const std::regex line("brightness (-?\\d+)  contrast (-?\\d+)  gamma ([0-9.]+)  highlights (\\d+)  shadows (\\d+)  "
                          "invert (\\d+)");
    std::smatch match;
    if (!std::regex_search(out, match, line)) {
        // Empty means that no such line was found. Callers that index the result assert a size of
        // 6 first.
        return {};
    }
    return {match[1], match[2], match[3], match[4], match[5], match[6]};
}

TEST(LevelsAnalysis, StandardIsTheDefaultToTheByte)
{
    ScratchDir dir;
    Save(Scene(120, 90, IF_RGB24), dir.File("rgb.png"));
    Save(HazyScene(120, 90, IF_GRAY8), dir.File("gray.png"));
    for (const char* name : {"rgb.png", "gray.png"}) {
        const HostRun plain = Imageeng(dir, {"auto-exposure", dir.File(name), dir.File("plain.png")});
        const HostRun standard =
            Imageeng(dir, {"auto-exposure", dir.File(name), dir.File("standard.png"), "--analysis", "standard"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_EQ(standard.status, 0) << standard.err;
        EXPECT_EQ(PrintedValues(plain.out), PrintedValues(standard.out)) << name;
        // Compares the encoded files, not just the decoded pixels, so a difference in how the
        // image is written would fail as well.
        EXPECT_EQ(ReadBytes(dir.File("plain.png")), ReadBytes(dir.File("standard.png"))) << name;
    }
    // In a batch too.
    ASSERT_EQ(Imageeng(dir, {"-q", "-j", "2", "auto-exposure", dir.File("rgb.png"), dir.File("gray.png"),
                             dir.File("a/")}).status,
              0);
    // The option follows the output folder and uses the equals form here, while the single run
    // above passes the value as a separate argument. Both spellings have to select the same
    // analysis.
    ASSERT_EQ(Imageeng(dir, {"-q", "-j", "2", "auto-exposure", dir.File("rgb.png"), dir.File("gray.png"),
                             dir.File("b/"), "--analysis=standard"}).status,
              0);
    for (const char* name : {"rgb.png", "gray.png"}) {
        EXPECT_EQ(ReadBytes(dir.File(std::string("a/") + name)), ReadBytes(dir.File(std::string("b/") + name)));
    }
}

TEST(LevelsAnalysis, PrintedValuesReproduceTheResult)
{
    ScratchDir dir;
    Save(HazyScene(160, 120, IF_RGB24), dir.File("hazy.png"));
    const HostRun levels =
        Imageeng(dir, {"auto-exposure", dir.File("hazy.png"), dir.File("levels.png"), "--analysis", "levels"});
    ASSERT_EQ(levels.status, 0) << levels.err;
    const std::vector<std::string> values = PrintedValues(levels.out);
    // An assertion rather than an expectation, because the lines below index the vector.
    ASSERT_EQ(values.size(), 6u) << levels.out;
    // Haze: the black point comes down (negative brightness) with a stretch.
    EXPECT_LT(std::stoi(values[0]), 0) << levels.out;
    EXPECT_GT(std::stoi(values[1]), 0) << levels.out;
    // The printed texts are passed on unchanged, in the order PrintedValues returns them. This
    // holds only if the printed gamma has enough digits to rebuild the same result.
    const HostRun again = Imageeng(dir, Join({"-q", "set-exposure", dir.File("hazy.png"), dir.File("again.png")}, values));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Load(dir.File("levels.png")).pixels, Load(dir.File("again.png")).pixels);

    // The batch form gives the same file.
    ASSERT_EQ(Imageeng(dir, {"-q", "-j", "2", "auto-exposure", dir.File("hazy.png"), dir.File("levels.png"),
                             dir.File("out/"), "--analysis", "levels"}).status,
              0);
    // The batch also took levels.png as an input, but its results go to out/, so the single-run
    // file is still intact for this comparison.
    EXPECT_EQ(ReadBytes(dir.File("out/hazy.png")), ReadBytes(dir.File("levels.png")));
}

TEST(LevelsAnalysis, AnalyseAndPreviewReportIt)
{
    ScratchDir dir;
    Save(HazyScene(160, 120, IF_RGB24), dir.File("hazy.png"));
    const HostRun levels =
        Imageeng(dir, {"auto-exposure", dir.File("hazy.png"), dir.File("levels.png"), "--analysis", "levels"});
    // No --analysis here: this run supplies the values expected of the standard suggestion, while
    // the run above supplies those of the levels suggestion.
    const HostRun standard = Imageeng(dir, {"auto-exposure", dir.File("hazy.png"), dir.File("standard.png")});
    const std::vector<std::string> wanted = PrintedValues(levels.out);
    ASSERT_EQ(wanted.size(), 6u);

    const HostRun text = Imageeng(dir, {"-q", "analyse", dir.File("hazy.png")});
    ASSERT_EQ(text.status, 0) << text.err;
    // The text report holds two value lines, so it is cut at the label before parsing. If the
    // label were absent, find would return npos and substr would throw, which also fails the test.
    EXPECT_EQ(PrintedValues(text.out.substr(text.out.find("suggested:"))), PrintedValues(standard.out)) << text.out;
    ASSERT_NE(text.out.find("levels:"), std::string::npos) << text.out;
    EXPECT_EQ(PrintedValues(text.out.substr(text.out.find("levels:"))), wanted) << text.out;

    const HostRun json = Imageeng(dir, {"-q", "analyse", "--json", dir.File("hazy.png")});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    const char* keys[] = {"brightness", "contrast", "gamma", "highlights", "shadows", "invert"};
    const std::vector<std::string> standardValues = PrintedValues(standard.out);
    for (int i = 0; i < 6; ++i) {
        // The levels values sit in an object of their own, while the standard ones are at the top
        // level of the report. Comparing as doubles ignores formatting, so a printed 1.50 equals a
        // JSON 1.5, but the JSON may not carry more precision than the printed line. A missing key
        // makes at() throw.
        EXPECT_DOUBLE_EQ(report.at("levels").at(keys[i]).get<double>(), std::stod(wanted[i])) << keys[i];
        EXPECT_DOUBLE_EQ(report.at(keys[i]).get<double>(), std::stod(standardValues[i])) << keys[i];
    }

    const HostRun preview = Imageeng(dir, {"preview", dir.File("hazy.png"), dir.File("preview.png"), "--auto",
                                       "--analysis", "levels"});
    ASSERT_EQ(preview.status, 0) << preview.err;
    std::ostringstream described;
    // The preview description uses single spaces, so the expected text is built anew instead of
    // reusing the printed line. Passing gamma through stod drops trailing zeros, turning 1.50 into
    // 1.5.
    described << "brightness " << wanted[0] << " contrast " << wanted[1] << " gamma " << std::stod(wanted[2])
              << " highlights " << wanted[3] << " shadows " << wanted[4] << " invert " << wanted[5];
    EXPECT_NE(preview.out.find("(" + described.str() + ")"), std::string::npos) << preview.out;
}

TEST(LevelsAnalysis, UsageErrors)
{
    ScratchDir dir;
    Save(HazyScene(40, 30, IF_RGB24), dir.File("in.png"));
    // An unknown analysis name, an option with its value missing, and a preview that names an
    // analysis although it is given six explicit values.
    const std::vector<std::vector<std::string>> cases = {
        {"auto-exposure", dir.File("in.png"), dir.File("out.png"), "--analysis", "curves"},
        {"auto-exposure", dir.File("in.png"), dir.File("out.png"), "--analysis"},
        {"preview", dir.File("in.png"), dir.File("out.png"), "--analysis", "levels", "0", "0", "1", "0", "0", "0"},
    };
    for (const auto& arguments : cases) {
        const HostRun run = Imageeng(dir, Join({"-q"}, arguments));
        EXPECT_EQ(run.status, 2) << arguments[3] << ": " << run.err;
        // A usage error has to be found before any output is written. The cases share one output
        // name, so a file left by an earlier case would fail the later ones too.
        EXPECT_FALSE(Exists(dir.File("out.png")));
    }
}

}  // namespace
