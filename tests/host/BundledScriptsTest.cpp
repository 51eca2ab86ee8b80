// The bundled scripts on files that carry more than pixels: metadata,
// quality and subsampling, alpha; their refusal to write over the input,
// their named options and range checks, folder output, and imageeng
// finding and listing them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "CodecTestSupport.h"
#include "HostProcess.h"
#include "Exiftool.h"
#include "ImageFiles.h"
#include "MetadataTestSupport.h"

namespace {

// The full path makes the tests run the scripts of the source tree. Where lookup by name is
// tested, the bare name is passed instead.
std::string Script(const char* name) { return std::string(KIV_SOURCE_DIR) + "/scripts/" + name + ".lua"; }

// A dark, textured image, so that the suggestion is a real correction.
Bytes DarkScene(unsigned width, unsigned height, unsigned channels)
{
    // The cast widens the first factor, so the whole product is computed in size_t and not in
    // unsigned.
    Bytes pixels(static_cast<std::size_t>(width) * height * channels);
    unsigned state = 99;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The fixed start value and wrapping unsigned arithmetic give the same noise on each call.
        // Two calls with equal sizes return equal images, which the tests rely on when they
        // compare runs.
        state = state * 1103515245u + 12345u;
        // i / channels is the pixel and % width its column, so the channels of one pixel share the
        // ramp and differ only by noise. Byte 200 of a 64 wide RGB image is pixel 66, column 2: 15
        // + 2, plus noise of 0 to 8. Values stay within 15..72. The noise is taken from the upper
        // bits because the low bits of such a generator repeat quickly.
        pixels[i] = static_cast<unsigned char>(15 + (i / channels % width) % 50 + (state >> 16) % 9);
    }
    return pixels;
}

// Returns void because ASSERT_TRUE needs that. A failed save is recorded as a fatal failure but
// leaves only this helper; the calling test runs on. Rows must be packed, width * 3 bytes each.
void SaveRgb(const std::string& path, const Bytes& rgb, unsigned width, unsigned height, const SaveOptions& options)
{
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(SaveImageFile(path, rgb.data(), width, height, width * 3, IF_RGB24, options, warnings, error)) << error;
}

// A JPEG photograph as a camera leaves it: EXIF with Orientation 6, an ICC
// profile, XMP, quality 85 with full-resolution chroma.
std::string WriteCameraJpeg(const ScratchDir& dir, const std::string& name)
{
    SaveOptions options;
    options.quality = 85;
    options.subsampling = ChromaSubsampling::S444;
    // The pixels are encoded into a side file first, since the metadata is spliced into the bytes
    // of a finished JPEG.
    const std::string plain = dir.File("plain-" + name);
    SaveRgb(plain, DarkScene(64, 48, 3), 64, 48, options);
    std::vector<RawSegment> segments = {ExifSegment(MakeExif(6)), XmpSegment(MakeXmp())};
    // A profile can take more than one segment; they follow EXIF and XMP in the order returned.
    for (RawSegment& piece : IccSegments(MakeIcc(900))) {
        segments.push_back(std::move(piece));
    }
    WriteBytes(dir.File(name), SpliceJpegSegments(ReadBytes(plain), segments));
    // Leaves only the finished photograph in the folder.
    unlink(plain.c_str());
    return dir.File(name);
}

// Sends one photograph to a folder, to a JPEG with explicit options and to a PNG, and loads each
// result to compare it with what WriteCameraJpeg put in.
TEST(BundledScripts, JpegKeepsItsMetadataQualityAndSubsampling)
{
    ScratchDir dir;
    const std::string input = WriteCameraJpeg(dir, "photo.jpg");
    ASSERT_EQ(mkdir(dir.File("out").c_str(), 0700), 0);
    const HostRun run = Imageeng(dir, {"-q", Script("auto-exposure"), input, dir.File("out") + "/"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;

    // Into the folder, under the input's name and type.
    const DecodedImage result = Load(dir.File("out/photo.jpg"));
    // The expected blobs are built anew, so their arguments must stay equal to those in
    // WriteCameraJpeg.
    EXPECT_EQ(result.metadata.exif, MakeExif(6));
    EXPECT_EQ(result.metadata.icc, MakeIcc(900));
    EXPECT_EQ(result.metadata.xmp, MakeXmp());
    EXPECT_EQ(result.encoding.quality, 85);
    EXPECT_EQ(result.encoding.subsampling, ChromaSubsampling::S444);
    // Orientation 6 asks the viewer for a quarter turn. Had the pixels been turned as well, the
    // 64x48 image would come out 48 wide.
    EXPECT_EQ(result.width, 64u) << "pixels are never rotated";

    // The options override what the input had; to PNG the blobs go along.
    ASSERT_EQ(Imageeng(dir, {"-q", Script("set-exposure"), input, dir.File("low.jpg"), "--shadows", "30", "--quality",
                             "40", "--subsampling=420"})
                  .status,
              0);
    const DecodedImage low = Load(dir.File("low.jpg"));
    // 40 and 4:2:0 both differ from the input's 85 and 4:4:4, so neither can pass by being
    // inherited.
    EXPECT_EQ(low.encoding.quality, 40);
    EXPECT_EQ(low.encoding.subsampling, ChromaSubsampling::S420);
    ASSERT_EQ(Imageeng(dir, {"-q", Script("auto-exposure"), input, dir.File("photo.png")}).status, 0);
    const DecodedImage png = Load(dir.File("photo.png"));
    EXPECT_EQ(png.metadata.exif, MakeExif(6));
    EXPECT_EQ(png.metadata.icc, MakeIcc(900));
    EXPECT_EQ(png.metadata.xmp, MakeXmp());
}

// Saves the same correction with and without --optimize. Huffman coding is lossless, so fitted
// tables may change the file size but not one decoded pixel.
TEST(BundledScripts, OptimizeFitsTheHuffmanTablesAndKeepsThePixels)
{
    ScratchDir dir;
    const std::string input = WriteCameraJpeg(dir, "photo.jpg");
    for (const char* script : {"auto-exposure", "set-exposure"}) {
        SCOPED_TRACE(script);
        const std::string plain = dir.File(std::string(script) + "-plain.jpg");
        const std::string fitted = dir.File(std::string(script) + "-fitted.jpg");
        ASSERT_EQ(Imageeng(dir, {"-q", Script(script), input, plain}).status, 0);
        const HostRun run = Imageeng(dir, {"-q", Script(script), input, fitted, "--optimize"});
        ASSERT_EQ(run.status, 0) << run.err;
        // Strictly smaller: equal sizes would mean that the option had no effect.
        EXPECT_LT(ReadBytes(fitted).size(), ReadBytes(plain).size());
        const DecodedImage a = Load(plain);
        const DecodedImage b = Load(fitted);
        EXPECT_TRUE(a.pixels == b.pixels);
        EXPECT_EQ(a.metadata.exif, b.metadata.exif);
        EXPECT_EQ(b.encoding.quality, 85);
    }
}

TEST(BundledScripts, WhatCannotBeKeptIsNamedInOneWarning)
{
    ScratchDir dir;
    const std::string input = WriteCameraJpeg(dir, "photo.jpg");
    HostRun run = Imageeng(dir, {"-q", Script("auto-exposure"), input, dir.File("photo.ppm")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The text searched for runs from the program's prefix to the line end, so all three kinds
    // must stand in one line with nothing after XMP.
    EXPECT_NE(run.err.find("imageeng: warning: '" + dir.File("photo.ppm") +
                           "': a PNM file cannot hold metadata; dropped: EXIF, ICC profile, XMP\n"),
              std::string::npos)
        << run.err;

    // Damaged EXIF: the photograph is still corrected, the EXIF left out.
    Bytes exif = MakeExif();
    // One changed byte near the start is enough for the block to count as damaged.
    exif[4] = 0xEE;
    const std::string plain = dir.File("plain.jpg");
    SaveRgb(plain, DarkScene(32, 32, 3), 32, 32, SaveOptions());
    WriteBytes(dir.File("damaged.jpg"), SpliceJpegSegments(ReadBytes(plain), {ExifSegment(exif)}));
    run = Imageeng(dir, {"-q", Script("auto-exposure"), dir.File("damaged.jpg"), dir.File("fixed.jpg")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("damaged EXIF data dropped"), std::string::npos) << run.err;
    // Success alone does not show that the block was dropped; the output is loaded to see that it
    // holds no EXIF.
    EXPECT_TRUE(Load(dir.File("fixed.jpg")).metadata.exif.empty());
}

// RGBA and gray + alpha come out with their alpha byte for byte and their
// colour corrected as the same colour without alpha would be.
TEST(BundledScripts, AlphaIsKeptByteForByte)
{
    ScratchDir dir;
    constexpr unsigned kW = 40;
    constexpr unsigned kH = 30;
    // The pattern varies from pixel to pixel, so alpha that is shifted, flattened or corrected
    // along with the colour shows up.
    const Bytes alpha = PatternImage(kW, kH, kW, IF_GRAY8);
    for (ImageFormat format : {IF_RGB24, IF_GRAY8}) {
        SCOPED_TRACE(format == IF_GRAY8 ? "gray + alpha" : "RGBA");
        const unsigned channels = BytesPerPixel(format);
        const Bytes colour = DarkScene(kW, kH, channels);
        SaveOptions withAlpha;
        // SaveOptions gets a plain pointer here, so the alpha vector has to outlive the save.
        withAlpha.alpha = alpha.data();
        withAlpha.alphaStride = kW;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(SaveImageFile(dir.File("alpha.png"), colour.data(), kW, kH, kW * channels, format, withAlpha,
                                  warnings, error));
        // The same colour without alpha serves as the reference for what the correction should
        // give.
        ASSERT_TRUE(SaveImageFile(dir.File("opaque.png"), colour.data(), kW, kH, kW * channels, format, 0, error));

        // Both files get identical options, which leaves alpha as the only difference between the
        // two runs.
        for (const char* name : {"alpha", "opaque"}) {
            const HostRun run =
                Imageeng(dir, {"-q", Script("set-exposure"), dir.File(std::string(name) + ".png"),
                               dir.File(std::string(name) + "-out.png"), "--shadows", "50", "--gamma", "1.3"});
            ASSERT_EQ(run.status, 0) << run.err;
        }
        const Bytes file = ReadBytes(dir.File("alpha-out.png"));
        // Byte 25 of a PNG is the colour type: 8 bytes of signature, 8 of chunk length and type,
        // then 9 bytes into IHDR after width, height and bit depth. 4 is gray with alpha, 6 is
        // RGBA.
        EXPECT_EQ(file[8 + 8 + 9], format == IF_GRAY8 ? 4 : 6) << "the colour type stays";
        const DecodedImage out = Load(dir.File("alpha-out.png"));
        const DecodedImage opaque = Load(dir.File("opaque-out.png"));
        // Gray with alpha is loaded as four channels too. Bytes 2, 1 and 0 of a pixel are R, G and
        // B, byte 3 is alpha.
        ASSERT_EQ(out.format, IF_BGRX32);
        // Guards the indexing below: the opaque result must still have 3 bytes a pixel for RGB
        // (3600 in all) or 1 for gray (1200).
        ASSERT_EQ(opaque.pixels.size(), std::size_t(kW) * kH * channels);
        bool changed = false;
        for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i) {
            ASSERT_EQ(out.pixels[4 * i + 3], alpha[i]) << i;
            const unsigned char* corrected = &opaque.pixels[i * channels];
            ASSERT_EQ(out.pixels[4 * i + 2], corrected[0]) << i;
            // A gray reference has one byte a pixel, so green and blue are compared with the same
            // byte as red.
            ASSERT_EQ(out.pixels[4 * i + 1], corrected[channels == 3 ? 1 : 0]) << i;
            ASSERT_EQ(out.pixels[4 * i + 0], corrected[channels == 3 ? 2 : 0]) << i;
            // Without this the loop would also pass if neither file had been corrected at all.
            changed = changed || corrected[0] != colour[i * channels];
        }
        EXPECT_TRUE(changed) << "the colour was corrected";
    }
}

TEST(BundledScripts, RefuseToWriteOverTheInputUnlessInPlace)
{
    ScratchDir dir;
    SaveRgb(dir.File("in.png"), DarkScene(24, 24, 3), 24, 24, SaveOptions());
    const Bytes original = ReadBytes(dir.File("in.png"));
    // A hard link is a second name for the same data, which no comparison of paths can reveal.
    ASSERT_EQ(link(dir.File("in.png").c_str(), dir.File("hard.png").c_str()), 0);
    // The target is relative and is resolved from the folder that holds the link.
    ASSERT_EQ(symlink("in.png", dir.File("soft.png").c_str()), 0);
    // Has to exist, or the path sub/../in.png below would not resolve.
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
    for (const std::string& output :
         {dir.File("in.png"), dir.File("sub/../in.png"), dir.File("hard.png"), dir.File("soft.png")}) {
        SCOPED_TRACE(output);
        const HostRun run = Imageeng(dir, {"-q", Script("auto-exposure"), dir.File("in.png"), output});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("refusing to write over the input"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--in-place"), std::string::npos) << run.err;
        // The exit status is not enough; the input must also be untouched after each attempt.
        EXPECT_EQ(ReadBytes(dir.File("in.png")), original);
    }
    // Into the input's own folder: a batch, which never writes over its inputs.
    for (const char* inPlace : {"--quality=90", "--in-place"}) {
        const HostRun run =
            Imageeng(dir, {"-q", Script("auto-exposure"), dir.File("in.png"), dir.Path() + "/", inPlace});
        // --in-place does not lift the refusal for a folder. The run with --quality=90 shows the
        // same outcome without it.
        EXPECT_EQ(run.status, 2) << inPlace;
        EXPECT_NE(run.err.find("would replace it"), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(dir.File("in.png")), original);
    }
    // Allowed: through the symbolic link, which stays a link to the replaced file.
    const HostRun run = Imageeng(
        dir, {"-q", Script("set-exposure"), dir.File("in.png"), dir.File("soft.png"), "--in-place", "--shadows", "60"});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were intact.
    ASSERT_EQ(lstat(dir.File("soft.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // Read under its own name although the run was given soft.png: the save went through to the
    // link's target.
    EXPECT_NE(ReadBytes(dir.File("in.png")), original);
    EXPECT_EQ(ReadBytes(dir.File("hard.png")), original) << "a save replaces the name, not the other links' data";
}

// The positional order is brightness, contrast, gamma, highlights, shadows and a sixth value. The
// named run uses another order and mixes "--name value" with "--name=value", so equal pixels show
// that each value reaches its own parameter. The sixth value, 0, has no named partner and must
// equal the default.
TEST(BundledScripts, NamedOptionsMatchThePositionalForm)
{
    ScratchDir dir;
    SaveRgb(dir.File("in.png"), DarkScene(30, 20, 3), 30, 20, SaveOptions());
    ASSERT_EQ(Imageeng(dir, {"-q", Script("set-exposure"), dir.File("in.png"), dir.File("a.png"), "-5", "20", "1.2",
                             "10", "40", "0"})
                  .status,
              0);
    ASSERT_EQ(Imageeng(dir, {"-q", Script("set-exposure"), dir.File("in.png"), dir.File("b.png"), "--shadows", "40",
                             "--gamma=1.2", "--contrast", "20", "--highlights", "10", "--brightness", "-5"})
                  .status,
              0);
    EXPECT_EQ(Load(dir.File("a.png")).pixels, Load(dir.File("b.png")).pixels);
    // Unnamed parameters take their neutral values.
    ASSERT_EQ(Imageeng(dir, {"-q", Script("set-exposure"), dir.File("in.png"), dir.File("c.png")}).status, 0);
    // Neutral means 0 for all but gamma, where it is 1.
    ASSERT_EQ(Imageeng(dir, {"-q", Script("set-exposure"), dir.File("in.png"), dir.File("d.png"), "0", "0", "1", "0",
                             "0", "0"})
                  .status,
              0);
    EXPECT_EQ(Load(dir.File("c.png")).pixels, Load(dir.File("d.png")).pixels);
}

// Each case must fail with exit status 2, its own message and the usage text, and leave no output.
// The messages are matched as substrings, so some cases give only the beginning.
TEST(BundledScripts, BadRequestsAreUsageErrorsBeforeAnyWork)
{
    ScratchDir dir;
    SaveRgb(dir.File("in.png"), DarkScene(16, 16, 3), 16, 16, SaveOptions());
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::string in = dir.File("in.png");
    const std::string out = dir.File("out.png");
    // Several values lie just outside their range, such as 101, -101, -1 and -256. 1e3 is a valid
    // number but, at 1000, too large for gamma. A fraction where an integer is wanted gets a
    // message of its own, without the range. Positional values are named in messages like options:
    // the second, 200, is reported as --contrast.
    const std::vector<Case> cases = {
        {{in, out, "--contrast", "101"}, "--contrast must be an integer in -100..100, not '101'"},
        {{in, out, "--contrast", "-101"}, "--contrast must be an integer in -100..100"},
        {{in, out, "--shadows", "-1"}, "--shadows must be an integer in 0..100"},
        {{in, out, "--shadows", "40.5"}, "--shadows must be an integer, not '40.5'"},
        {{in, out, "--highlights", "100.5"}, "--highlights must be an integer, not '100.5'"},
        {{in, out, "--brightness", "300"}, "--brightness must be an integer in -255..255, not '300'"},
        {{in, out, "--brightness=-256"}, "--brightness must be an integer in -255..255"},
        {{in, out, "--gamma", "0"}, "--gamma must be a number in 0.1..10, not '0'"},
        {{in, out, "--gamma", "1e3"}, "--gamma must be a number in 0.1..10, not '1e3'"},
        {{in, out, "--gamma", "x"}, "--gamma must be a number in 0.1..10, not 'x'"},
        {{in, out, "--invert", "2"}, "--invert must be 0 or 1"},
        {{in, out, "0", "200", "1", "0", "0", "0"}, "--contrast must be an integer in -100..100, not '200'"},
        {{in, out, "0", "0", "1", "0", "40.5", "0"}, "--shadows must be an integer, not '40.5'"},
        {{in, out, "0", "0", "1"}, "give all six values in order"},
        {{in, out, "0", "0", "1", "0", "0", "0", "--shadows", "3"}, "give all six values in order"},
        {{in, out, "--quality", "0"}, "--quality must be an integer in 1..100"},
        {{in, out, "--suffix", "a/b"}, "--suffix must be a text without '/', not 'a/b'"},
        {{in, out, "--format", "gif"}, "--format must be jpg, png, tiff, webp, ppm, not 'gif'"},
        {{in, out, "--subsampling", "411"}, "--subsampling must be 444, 422, 420"},
        {{in, out, "--bogus"}, "unknown option --bogus"},
        {{in, out, "--shadows"}, "--shadows needs a value"},
        {{in, dir.File("out.pgn")}, "unknown file type"},
        {{in}, "wrong number of arguments"},
    };
    // EXPECT instead of ASSERT inside the loop lets the remaining cases run after a failure.
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {Script("set-exposure")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const HostRun run = Imageeng(dir, arguments);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: imageeng set-exposure"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("SetExposure"), std::string::npos) << "no correction ran: " << run.err;
        // The cases share one output path, so a file left behind by one would fail the later ones
        // too.
        EXPECT_FALSE(Exists(out));
    }
}

TEST(BundledScripts, FoundByNameAndListedByHelp)
{
    ScratchDir dir;
    SaveRgb(dir.File("in.png"), DarkScene(16, 16, 3), 16, 16, SaveOptions());
    // Runs without -q, as the test reads the "saved" line from standard output.
    const HostRun byName = Imageeng(dir, {"auto-exposure", dir.File("in.png"), dir.File("out.png")});
    ASSERT_EQ(byName.status, 0) << byName.err;
    EXPECT_NE(byName.out.find("saved " + dir.File("out.png")), std::string::npos);

    const HostRun help = Imageeng(dir, {"-h"});
    EXPECT_EQ(help.status, 0);
    // The listing names the folder, which shows that the bare name above was found in the source
    // tree's scripts.
    EXPECT_NE(help.out.find("bundled scripts (in " + std::string(KIV_SOURCE_DIR) + "/scripts)"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("  auto-exposure  Corrects each input with the exposure the plug-in suggests"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("  set-exposure   Corrects each input with the given exposure parameters"),
              std::string::npos);
    EXPECT_EQ(help.out.find("correction_job"), std::string::npos) << "the shared module is no script";

    // Behind a script's name --help belongs to that script, so its own options are printed and not
    // the list of scripts.
    const HostRun scriptHelp = Imageeng(dir, {"-q", "set-exposure", "--help"});
    EXPECT_EQ(scriptHelp.status, 0);
    EXPECT_NE(scriptHelp.out.find("--shadows"), std::string::npos) << scriptHelp.out;
}

}  // namespace

namespace {

// Passed to WriteTestJpeg, which calls it after the defaults are set and before compression
// starts; the scan script has to be set up in between.
void Progressive(jpeg_compress_struct& cinfo) { jpeg_simple_progression(&cinfo); }

// exiftool's EncodingProcess: 0 baseline, 2 progressive (Huffman coding).
std::string EncodingProcess(const std::string& path) { return ExiftoolTag(path, "EncodingProcess"); }

// A progressive JPEG stays progressive, a baseline one baseline, unless
// --progressive or --baseline says otherwise.
TEST(BundledScripts, JpegScansFollowTheInputOrTheOption)
{
    ScratchDir dir;
    const std::string progressive = dir.File("progressive.jpg");
    WriteTestJpeg(progressive, 64, 48, 3, DarkScene(64, 48, 3), Progressive);
    const std::string baseline = dir.File("baseline.jpg");
    WriteTestJpeg(baseline, 64, 48, 3, DarkScene(64, 48, 3));
    // Checks the inputs themselves first. If both had the same process, the cases below could not
    // tell following the input from a fixed choice.
    ASSERT_EQ(EncodingProcess(progressive), "2");
    ASSERT_EQ(EncodingProcess(baseline), "0");
    struct Case {
        const char* script;
        std::string input;
        std::vector<std::string> options;
        const char* process;
    };
    // Covers both scripts, inheritance in both directions and each option against an input of the
    // opposite kind.
    const std::vector<Case> cases = {
        {"auto-exposure", progressive, {}, "2"},
        {"auto-exposure", baseline, {}, "0"},
        {"auto-exposure", progressive, {"--baseline"}, "0"},
        {"set-exposure", baseline, {"--shadows", "20", "--progressive"}, "2"},
        {"set-exposure", progressive, {"--shadows", "20"}, "2"},
    };
    for (const Case& c : cases) {
        // The parentheses make a std::string first; adding two character pointers would not
        // compile.
        SCOPED_TRACE(c.script + (" " + c.input) + " " + ::testing::PrintToString(c.options));
        // All cases write the same out.jpg. The assertion on the status below keeps a failed run
        // from being judged by the file of the case before.
        std::vector<std::string> arguments = {"-q", Script(c.script), c.input, dir.File("out.jpg")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const HostRun run = Imageeng(dir, arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(EncodingProcess(dir.File("out.jpg")), c.process);
        // The project's own loader must agree with exiftool.
        EXPECT_EQ(Load(dir.File("out.jpg")).encoding.progressive, std::string(c.process) == "2");
    }
    // Neither option wins when both are given: the request is refused before an output exists.
    const HostRun both = Imageeng(dir, {Script("auto-exposure"), progressive, dir.File("both.jpg"), "--progressive",
                                        "--baseline"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--progressive and --baseline exclude each other"), std::string::npos) << both.err;
    EXPECT_FALSE(Exists(dir.File("both.jpg")));
}

}  // namespace
