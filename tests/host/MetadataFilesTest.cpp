// The tags photographers' files carry, through a load and a save, as an
// independent reader sees them: fixtures are written with exiftool (or
// spliced byte by byte) and the outputs read back with exiftool.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CodecTestSupport.h"
#include "Exiftool.h"
#include "ImageFiles.h"
#include "MetadataTestSupport.h"

namespace {

constexpr unsigned kW = 16;
constexpr unsigned kH = 8;

std::string PlainFile(const ScratchDir& dir, const std::string& name)
{
    const std::string path = dir.File(name);
    WritePlainFile(path, kW, kH);
    return path;
}

// Loads `from` and saves it to `to` with its metadata; the save's warnings.
std::vector<std::string> Resave(const std::string& from, const std::string& to, DecodedImage* loaded = nullptr)
{
    DecodedImage image;
    std::string error;
    EXPECT_TRUE(LoadImageFile(from, image, error)) << error;
    EXPECT_TRUE(image.warnings.empty()) << ::testing::PrintToString(image.warnings);
    SaveOptions options;
    options.metadata = &image.metadata;
    std::vector<std::string> warnings;
    EXPECT_TRUE(SaveImageFile(to, image.pixels.data(), image.width, image.height, image.stride, image.format, options,
                              warnings, error))
        << error;
    if (loaded) {
        *loaded = std::move(image);
    }
    return warnings;
}

void Exiftool(const std::vector<std::string>& arguments) { RunExiftool(arguments); }

TEST(PngExif, OneChunkBeforeTheImageData)
{
    ScratchDir dir;
    const std::string source = PlainFile(dir, "a.png");
    Exiftool({"-q", "-overwrite_original", "-EXIF:Model=X", source});
    EXPECT_TRUE(Resave(source, dir.File("b.png")).empty());
    const std::vector<RawChunk> chunks = PngChunksOf(ReadBytes(dir.File("b.png")));
    const auto isExif = [](const RawChunk& c) { return c.type == "eXIf"; };
    ASSERT_EQ(std::count_if(chunks.begin(), chunks.end(), isExif), 1);
    const auto idat = std::find_if(chunks.begin(), chunks.end(), [](const RawChunk& c) { return c.type == "IDAT"; });
    EXPECT_LT(std::find_if(chunks.begin(), chunks.end(), isExif), idat);
    EXPECT_EQ(RunExiftool({"-validate", "-warning", "-a", "-s3", dir.File("b.png")}), "OK\n");
    EXPECT_EQ(ExiftoolTag(dir.File("b.png"), "EXIF:Model"), "X");
}

// IPTC in a JPEG's APP13 and in a PNG's raw profile text, both written by
// exiftool, comes out of every save, in either format.
TEST(Iptc, KeptInJpegAndCarriedToAndFromPng)
{
    ScratchDir dir;
    for (const char* type : {"jpg", "png"}) {
        const std::string source = PlainFile(dir, std::string("source.") + type);
        Exiftool({"-q", "-q", "-overwrite_original", "-IPTC:Keywords=launch", "-IPTC:City=Kourou", source});
        for (const char* target : {"jpg", "png"}) {
            const std::string out = dir.File(std::string("from-") + type + "." + target);
            EXPECT_TRUE(Resave(source, out).empty()) << type << " to " << target;
            EXPECT_EQ(ExiftoolTag(out, "IPTC:Keywords"), "launch") << type << " to " << target;
            EXPECT_EQ(ExiftoolTag(out, "IPTC:City"), "Kourou") << type << " to " << target;
            // And once more, from our own output.
            const std::string again = dir.File(std::string("again-") + type + "." + target);
            EXPECT_TRUE(Resave(out, again).empty());
            EXPECT_EQ(ExiftoolTag(again, "IPTC:Keywords"), "launch") << type << " to " << target;
        }
    }
}

// An image editor pads its XMP packet with a NUL: the packet is kept.
TEST(Xmp, TrailingNulsAreAccepted)
{
    ScratchDir dir;
    const std::string packet = MakeXmp();
    WriteBytes(dir.File("nul.jpg"),
               SpliceJpegSegments(ReadBytes(PlainFile(dir, "plain.jpg")), {XmpSegment(packet + std::string(1, '\0'))}));
    WriteBytes(dir.File("nul.png"), SplicePngChunks(ReadBytes(PlainFile(dir, "plain.png")),
                                                    {ItxtChunk("XML:com.adobe.xmp", packet + std::string(3, '\0'))}));
    for (const char* source : {"nul.jpg", "nul.png"}) {
        DecodedImage image;
        EXPECT_TRUE(Resave(dir.File(source), dir.File(std::string("out-") + source), &image).empty());
        EXPECT_EQ(image.metadata.xmp, packet) << source;
        EXPECT_EQ(RunExiftool({"-b", "-XMP", dir.File(std::string("out-") + source)}), packet) << source;
    }
}

// Pixel densities from a JPEG's JFIF header and a PNG's pHYs chunk, each
// saved in both formats: the unit and values exiftool reads.
TEST(Resolution, JfifDensityAndPhysAreKeptAndMapped)
{
    ScratchDir dir;
    const std::string perInch = PlainFile(dir, "inch.jpg");
    Exiftool({"-q", "-overwrite_original", "-JFIF:XResolution=300", "-JFIF:YResolution=300",
              "-JFIF:ResolutionUnit=inches", perInch});
    const std::string perCm = PlainFile(dir, "cm.jpg");
    Exiftool({"-q", "-overwrite_original", "-JFIF:XResolution=118", "-JFIF:YResolution=59",
              "-JFIF:ResolutionUnit=cm", perCm});
    // With EXIF too, whose block must not push the density out.
    const std::string withExif = PlainFile(dir, "exif.jpg");
    Exiftool({"-q", "-overwrite_original", "-JFIF:XResolution=72", "-JFIF:YResolution=72",
              "-JFIF:ResolutionUnit=inches", "-EXIF:Model=X", withExif});
    const std::string perMetre = dir.File("metre.png");
    WriteBytes(perMetre, SplicePngChunks(ReadBytes(PlainFile(dir, "plain.png")),
                                         {{"pHYs", {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}}}));  // 11811
    struct Case {
        std::string source;
        std::string jpegUnit;  // JFIF:ResolutionUnit, 1 inch, 2 cm
        std::string jpegX;
        std::string jpegY;
        std::string pngX;  // per metre
        std::string pngY;
    };
    const std::vector<Case> cases = {
        {perInch, "1", "300", "300", "11811", "11811"},
        {perCm, "2", "118", "59", "11800", "5900"},
        {withExif, "1", "72", "72", "2835", "2835"},
        {perMetre, "1", "300", "300", "11811", "11811"},
    };
    for (const Case& c : cases) {
        const std::string jpeg = c.source + ".out.jpg";
        const std::string png = c.source + ".out.png";
        EXPECT_TRUE(Resave(c.source, jpeg).empty()) << c.source;
        EXPECT_TRUE(Resave(c.source, png).empty()) << c.source;
        EXPECT_EQ(ExiftoolTag(jpeg, "JFIF:ResolutionUnit"), c.jpegUnit) << c.source;
        EXPECT_EQ(ExiftoolTag(jpeg, "JFIF:XResolution"), c.jpegX) << c.source;
        EXPECT_EQ(ExiftoolTag(jpeg, "JFIF:YResolution"), c.jpegY) << c.source;
        EXPECT_EQ(ExiftoolTag(png, "PNG-pHYs:PixelUnits"), "1") << c.source;
        EXPECT_EQ(ExiftoolTag(png, "PNG-pHYs:PixelsPerUnitX"), c.pngX) << c.source;
        EXPECT_EQ(ExiftoolTag(png, "PNG-pHYs:PixelsPerUnitY"), c.pngY) << c.source;
        // Across and back: the JPEG from the PNG has the density it started with.
        EXPECT_TRUE(Resave(png, png + ".jpg").empty());
        EXPECT_EQ(ExiftoolTag(png + ".jpg", "JFIF:XResolution"), c.jpegX) << c.source;
        EXPECT_EQ(ExiftoolTag(png + ".jpg", "JFIF:ResolutionUnit"), c.jpegUnit) << c.source;
    }
    EXPECT_EQ(ExiftoolTag(withExif + ".out.jpg", "EXIF:Model"), "X");
}

TEST(SixteenBitPng, GivesOneWarningNamingTheFile)
{
    ScratchDir dir;
    TestPng png{4, 2, 2 /* RGB */, 16, false, Bytes(4 * 2 * 6, 0x80), {}, {}, false, 0, {0, 0, 0}};
    WriteTestPng(dir.File("deep.png"), png);
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(LoadImageFile(dir.File("deep.png"), image, error)) << error;
    ASSERT_EQ(image.warnings.size(), 1u) << ::testing::PrintToString(image.warnings);
    EXPECT_NE(image.warnings[0].find(dir.File("deep.png")), std::string::npos) << image.warnings[0];
    EXPECT_NE(image.warnings[0].find("16-bit"), std::string::npos) << image.warnings[0];
    EXPECT_NE(image.warnings[0].find("8 bits"), std::string::npos) << image.warnings[0];
}

// libpng refuses to write a profile whose rendering intent it does not know;
// the profile the reader accepted goes out as the same bytes.
TEST(PngIcc, AProfileThatCameInIsWrittenBackAsTheSameBytes)
{
    ScratchDir dir;
    Bytes profile = MakeIcc(600);
    profile[65] = 1;  // rendering intent 65536: libpng says "invalid rendering intent"
    WriteBytes(dir.File("intent.png"), SplicePngChunks(ReadBytes(PlainFile(dir, "plain.png")), {IccpChunk(profile)}));
    EXPECT_TRUE(Resave(dir.File("intent.png"), dir.File("out.png")).empty());
    const std::string written = RunExiftool({"-b", "-ICC_Profile", dir.File("out.png")});
    EXPECT_EQ(Bytes(written.begin(), written.end()), profile);
}

}  // namespace
