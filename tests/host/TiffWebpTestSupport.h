// Fixtures for the TIFF and WebP tests: TIFF files in the layouts our own
// writer never produces (16 bits, planes, tiles, palettes, premultiplied
// alpha, other compressions), written by libtiff directly, and exiftool as
// the independent reader of what a written file holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TestTiff {
    unsigned width = 0;
    unsigned height = 0;
    std::uint16_t bits = 8;
    std::uint16_t samples = 1;
    std::uint16_t photometric = 1;  // PHOTOMETRIC_MINISBLACK
    bool planes = false;
    std::uint16_t compression = 1;  // COMPRESSION_NONE
    std::uint16_t predictor = 1;
    std::vector<std::uint16_t> extraSamples;
    unsigned tile = 0;  // tile side (a multiple of 16), or 0 for strips
    std::uint32_t rowsPerStrip = 0;  // 0: libtiff's default
    bool bigEndian = false;
    std::vector<std::uint16_t> colormap;  // 3 x 256 for a palette image
    // Interleaved samples: height rows of width x samples, 16-bit ones as
    // the machine's uint16_t.
    std::vector<std::uint16_t> data;
};
void WriteTestTiff(const std::string& path, const TestTiff& tiff);

// Whether exiftool can be run.
bool HaveExiftool();
// exiftool's reading of `path`: "Group:Tag" -> value, for the family 1
// groups it prints (IFD0, ExifIFD, GPS, XMP-dc, ICC_Profile, IPTC, ...).
std::map<std::string, std::string> ExiftoolTags(const std::string& path);
// exiftool's -validate warnings about `path`, one line each.
std::vector<std::string> ExiftoolValidation(const std::string& path);
// Runs exiftool with `arguments` on `path` in place; throws on failure.
void ExiftoolWrite(const std::string& path, const std::vector<std::string>& arguments);
