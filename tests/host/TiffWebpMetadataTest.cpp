// Every tag a TIFF or WebP file carries reaches every other type that holds
// it, and back: exiftool writes the tags into a source file, the codecs
// load it and save it as each type, and exiftool reads each result. What
// exiftool finds in the source (EXIF's IFD0, EXIF and GPS directories, XMP,
// the ICC profile, IPTC) must be in the result with the same values, but
// for IPTC in a WebP file, which has no place for it.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "CodecTestSupport.h"
#include "ImageFiles.h"
#include "MetadataTestSupport.h"
#include "TiffWebpTestSupport.h"

namespace {

constexpr unsigned kW = 40;
constexpr unsigned kH = 30;

// Groups whose every tag comes from the metadata we carry.
bool IsCarriedGroup(const std::string& key)
{
    for (const char* group :
         {"IFD0:", "ExifIFD:", "GPS:", "XMP-", "ICC_Profile:", "ICC-header:", "InteropIFD:", "IPTC:"}) {
        if (key.compare(0, std::string(group).size(), group) == 0) {
            return true;
        }
    }
    return false;
}

// The tags of IFD0 that describe a TIFF file's own pixels.
bool IsImageStructure(const std::string& key)
{
    for (const char* tag : {"IFD0:ImageWidth", "IFD0:ImageHeight", "IFD0:BitsPerSample", "IFD0:Compression",
                            "IFD0:PhotometricInterpretation", "IFD0:StripOffsets", "IFD0:SamplesPerPixel",
                            "IFD0:RowsPerStrip", "IFD0:StripByteCounts", "IFD0:PlanarConfiguration",
                            "IFD0:Predictor", "IFD0:ExtraSamples", "IFD0:SubfileType"}) {
        if (key == tag) {
            return true;
        }
    }
    return false;
}

std::map<std::string, std::string> CarriedTags(const std::string& path)
{
    std::map<std::string, std::string> carried;
    for (const auto& [key, value] : ExiftoolTags(path)) {
        if (IsCarriedGroup(key) && !IsImageStructure(key)) {
            carried[key] = value;
        }
    }
    return carried;
}

// A plain file of `extension` written by the codecs, then tagged by
// exiftool.
std::string TaggedSource(const ScratchDir& dir, const std::string& extension)
{
    const std::string path = dir.File("source." + extension);
    const std::vector<unsigned char> pixels = PatternImage(kW, kH, kW * 3, IF_RGB24, true);
    std::string error;
    if (!SaveImageFile(path, pixels.data(), kW, kH, kW * 3, IF_RGB24, 0, error)) {
        throw std::runtime_error(error);
    }
    const std::string icc = dir.File("profile.icc");
    WriteBytes(icc, MakeIcc(900));
    ExiftoolWrite(path, {"-IFD0:Make=Test Camera Works", "-IFD0:Model=Model 7", "-IFD0:Orientation#=6",
                         "-IFD0:Artist=A. Photographer", "-IFD0:Copyright=CC0", "-IFD0:Software=imageeng test",
                         "-ExifIFD:DateTimeOriginal=2024:05:06 07:08:09", "-ExifIFD:ExposureTime=1/250",
                         "-ExifIFD:FNumber=5.6", "-ExifIFD:ISO=200", "-ExifIFD:UserComment=launch pad",
                         "-ExifIFD:LensModel=Test 50mm", "-GPS:GPSLatitude=47.5", "-GPS:GPSLatitudeRef=N",
                         "-GPS:GPSLongitude=8.25", "-GPS:GPSLongitudeRef=E", "-GPS:GPSAltitude=410",
                         "-XMP-dc:Title=Launch", "-XMP-dc:Subject=rocket", "-XMP-xmp:Rating=4",
                         "-ICC_Profile<=" + icc});
    // A WebP file holds no IPTC.
    if (extension != "webp") {
        ExiftoolWrite(path, {"-IPTC:Keywords=launch", "-IPTC:Keywords=pad 39A", "-IPTC:By-line=A. Photographer",
                             "-IPTC:Caption-Abstract=Before the launch", "-IPTC:City=Cape"});
    }
    return path;
}

TEST(TiffWebpMetadata, EveryTagReachesEveryTypeAndBack)
{
    if (!HaveExiftool()) {
        GTEST_SKIP() << "exiftool is not installed (Debian libimage-exiftool-perl)";
    }
    ScratchDir dir;
    // TIFF and WebP into every type; PNG and JPEG into TIFF and WebP.
    const std::vector<std::pair<std::string, std::vector<std::string>>> routes = {
        {"tif", {"tif", "webp", "png", "jpg"}},
        {"webp", {"webp", "tif", "png", "jpg"}},
        {"png", {"tif", "webp"}},
        {"jpg", {"tif", "webp"}},
    };
    for (const auto& [from, targets] : routes) {
        const std::string source = TaggedSource(dir, from);
        const std::map<std::string, std::string> expected = CarriedTags(source);
        // The tags written above, as exiftool put them.
        for (const char* key : {"IFD0:Make", "IFD0:Orientation", "ExifIFD:ExposureTime", "GPS:GPSLatitude",
                                "XMP-dc:Title", "ICC-header:ProfileClass", "IPTC:Keywords"}) {
            if (from != "webp" || std::string(key) != "IPTC:Keywords") {
                ASSERT_EQ(expected.count(key), 1u) << from << " source lacks " << key;
            }
        }
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(LoadImageFile(source, image, error)) << error;
        EXPECT_TRUE(image.warnings.empty()) << image.warnings[0];
        // PNM holds none of it, and says so once.
        if (from == "tif" || from == "webp") {
            SaveOptions options;
            options.metadata = &image.metadata;
            std::vector<std::string> warnings;
            const std::string pnm = dir.File("from-" + from + ".ppm");
            ASSERT_TRUE(SaveImageFile(pnm, image.pixels.data(), image.width, image.height, image.stride,
                                      image.format, options, warnings, error))
                << error;
            const std::string iptc = from == "tif" ? ", IPTC" : "";
            const std::string resolution = from == "tif" ? ", resolution" : "";
            EXPECT_EQ(warnings, std::vector<std::string>{"'" + pnm + "': a PNM file cannot hold metadata; dropped: EXIF, "
                                                         "ICC profile, XMP" + iptc + resolution});
        }
        for (const std::string& to : targets) {
            SCOPED_TRACE(from + " to " + to);
            const std::string target = dir.File("from-" + from + "." + to);
            SaveOptions options;
            options.metadata = &image.metadata;
            std::vector<std::string> warnings;
            ASSERT_TRUE(SaveImageFile(target, image.pixels.data(), image.width, image.height, image.stride,
                                      image.format, options, warnings, error))
                << error;
            // A TIFF file states its resolution (ours 72 pixels an inch),
            // which WebP cannot hold either.
            const bool iptcDropped = to == "webp" && from != "webp";
            std::vector<std::string> notes;
            if (iptcDropped) {
                notes.push_back("'" + target + "': a WebP file cannot hold IPTC; dropped");
            }
            if (to == "webp" && from == "tif") {
                notes.push_back("'" + target + "': a WebP file cannot hold a resolution; dropped");
            }
            EXPECT_EQ(warnings, notes);
            // Our directories are well formed: what exiftool may still say
            // of a TIFF file concerns the tags the source brought (a GPS
            // block without its processing method, tags of JPEG's profile).
            if (to == "tif") {
                for (const std::string& warning : ExiftoolValidation(target)) {
                    EXPECT_TRUE(warning.compare(0, 7, "[minor]") == 0 ||
                                warning.compare(0, 16, "Missing required") == 0)
                        << warning;
                }
            }
            const std::map<std::string, std::string> found = CarriedTags(target);
            for (const auto& [key, value] : expected) {
                if (iptcDropped && key.compare(0, 5, "IPTC:") == 0) {
                    continue;
                }
                const auto it = found.find(key);
                if (it == found.end()) {
                    ADD_FAILURE() << key << " is missing";
                } else {
                    EXPECT_EQ(it->second, value) << key;
                }
            }
        }
    }
}

TEST(TiffWebpMetadata, BlobsComeBackByteForByteThroughTiffAndWebp)
{
    ScratchDir dir;
    const std::vector<unsigned char> pixels = PatternImage(kW, kH, kW * 3, IF_RGB24, true);
    for (bool bigEndian : {false, true}) {
        ImageMetadata metadata;
        metadata.exif = MakeExif(3);
        if (bigEndian) {
            // The same block in the other byte order, written out by hand:
            // its first directory alone, with one ASCII value out of line.
            metadata.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2,
                             0x01, 0x0F, 0, 2, 0, 0, 0, 6, 0, 0, 0, 38,   // Make, 6 bytes at 38
                             0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 8, 0, 0,   // Orientation 8
                             0, 0, 0, 0, 'M', 'a', 'k', 'e', 'r', 0};
        }
        metadata.icc = MakeIcc(700);
        metadata.xmp = MakeXmp();
        for (const char* type : {"tif", "webp"}) {
            SCOPED_TRACE(std::string(type) + (bigEndian ? " big-endian" : " little-endian"));
            const std::string path = dir.File(std::string("blobs.") + type);
            SaveOptions options;
            options.metadata = &metadata;
            std::vector<std::string> warnings;
            std::string error;
            ASSERT_TRUE(SaveImageFile(path, pixels.data(), kW, kH, kW * 3, IF_RGB24, options, warnings, error))
                << error;
            DecodedImage image;
            ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
            EXPECT_EQ(image.metadata.icc, metadata.icc);
            EXPECT_EQ(image.metadata.xmp, metadata.xmp);
            if (std::string(type) == "webp") {
                EXPECT_EQ(image.metadata.exif, metadata.exif);
                EXPECT_TRUE(warnings.empty());
                continue;
            }
            // A TIFF file's EXIF tags live in its own directories: the block
            // is laid out anew, the thumbnail left out, every value kept.
            ASSERT_GE(image.metadata.exif.size(), 8u);
            EXPECT_EQ(image.metadata.exif[0], bigEndian ? 'M' : 'I');
            EXPECT_EQ(CheckExif(image.metadata.exif.data(), image.metadata.exif.size()), "");
            if (!bigEndian) {
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_NE(warnings[0].find("the EXIF thumbnail is left out"), std::string::npos) << warnings[0];
            }
            if (HaveExiftool()) {
                const std::map<std::string, std::string> tags = ExiftoolTags(path);
                EXPECT_EQ(tags.at("IFD0:Orientation"), bigEndian ? "Rotate 270 CW" : "Rotate 180");
                EXPECT_EQ(tags.at("File:ExifByteOrder"),
                          bigEndian ? "Big-endian (Motorola, MM)" : "Little-endian (Intel, II)");
                if (bigEndian) {
                    EXPECT_EQ(tags.at("IFD0:Make"), "Maker");
                } else {
                    EXPECT_EQ(tags.at("ExifIFD:DateTimeOriginal"), "2024:01:02 03:04:05");
                }
            }
        }
    }
}

}  // namespace

namespace {

// The resolution goes between a TIFF file's tags and a JPEG's JFIF header
// or a PNG's pHYs chunk, both ways.
TEST(TiffWebpMetadata, ResolutionCrossesBetweenTiffAndTheOtherTypes)
{
    if (!HaveExiftool()) {
        GTEST_SKIP() << "exiftool is not installed (Debian libimage-exiftool-perl)";
    }
    struct Case {
        const char* from;
        std::vector<std::string> tags;
        const char* to;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const Case cases[] = {
        {"jpg", {"-JFIF:XResolution=300", "-JFIF:YResolution=300", "-JFIF:ResolutionUnit=inches"}, "tif",
         {{"IFD0:XResolution", "300"}, {"IFD0:YResolution", "300"}, {"IFD0:ResolutionUnit", "inches"}}},
        {"png", {"-PNG:PixelsPerUnitX=11811", "-PNG:PixelsPerUnitY=5906", "-PNG:PixelUnits=meters"}, "tif",
         {{"IFD0:XResolution", "118.11"}, {"IFD0:YResolution", "59.06"}, {"IFD0:ResolutionUnit", "cm"}}},
        {"tif", {"-IFD0:XResolution=150", "-IFD0:YResolution=150", "-IFD0:ResolutionUnit=inches"}, "jpg",
         {{"JFIF:XResolution", "150"}, {"JFIF:YResolution", "150"}, {"JFIF:ResolutionUnit", "inches"}}},
        {"tif", {"-IFD0:XResolution=150", "-IFD0:YResolution=150", "-IFD0:ResolutionUnit=inches"}, "png",
         {{"PNG-pHYs:PixelsPerUnitX", "5906"}, {"PNG-pHYs:PixelUnits", "meters"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to + " " + c.tags[0]);
        ScratchDir dir;
        const std::string source = dir.File(std::string("source.") + c.from);
        const std::vector<unsigned char> pixels = PatternImage(kW, kH, kW * 3, IF_RGB24, true);
        std::string error;
        ASSERT_TRUE(SaveImageFile(source, pixels.data(), kW, kH, kW * 3, IF_RGB24, 0, error)) << error;
        ExiftoolWrite(source, c.tags);
        DecodedImage image;
        ASSERT_TRUE(LoadImageFile(source, image, error)) << error;
        const std::string target = dir.File(std::string("target.") + c.to);
        SaveOptions options;
        options.metadata = &image.metadata;
        std::vector<std::string> warnings;
        ASSERT_TRUE(SaveImageFile(target, image.pixels.data(), image.width, image.height, image.stride, image.format,
                                  options, warnings, error))
            << error;
        // A TIFF file's resolution alone makes no EXIF block.
        EXPECT_TRUE(std::string(c.from) != "tif" || image.metadata.exif.empty());
        const std::map<std::string, std::string> tags = ExiftoolTags(target);
        for (const auto& [key, value] : c.expected) {
            const auto it = tags.find(key);
            ASSERT_NE(it, tags.end()) << key;
            EXPECT_EQ(it->second, value) << key;
        }
    }
}

}  // namespace
