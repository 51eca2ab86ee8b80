// Every loaded tag survives every save: arbitrary bytes are loaded; an
// accepted image is saved as PNG and as JPEG with its metadata, its quality,
// its chroma subsampling and its kind of scans, and as TIFF and lossless
// WebP with its metadata, and each saved file is loaded again.
//
// Checked beyond the sanitizers, for each target type:
// - the save succeeds;
// - the saved file loads, with no warning;
// - it has the same size, and (PNG) the same format and pixels, or (JPEG)
//   the same kind of scans, progressive or baseline, or (TIFF, WebP) the
//   same pixels once converted as the file holds them;
// - EXIF, the ICC profile, XMP and IPTC come back byte for byte (a TIFF
//   rebuilds EXIF and IPTC from its own tags: not compared), the pixel density as the same physical density (within
//   the rounding of a JPEG's whole dots per inch; a TIFF may state one where
//   there was none), and every text
//   (keyword, text, language, translated keyword, compression) or, in a
//   JPEG, every comment, unless the save warned about that kind of
//   metadata. A JPEG holds only comments, TIFF and WebP no texts: any text
//   they drop must have been warned about.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "ImageFiles.h"

namespace {

// Larger images take long to encode and reach no other metadata path.
constexpr std::uint64_t kMaxRoundTripPixels = 1 << 20;
// Larger than WebP's headers can state.
constexpr unsigned kMaxWebpDimension = 16383;

std::string g_folder;
std::string g_input;

void WriteInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(g_input.c_str(), "wb");
    FUZZ_CHECK(file, "cannot create %s", g_input.c_str());
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size, "cannot write %s", g_input.c_str());
    FUZZ_CHECK(std::fclose(file) == 0, "cannot close %s", g_input.c_str());
}

// Whether a line of `warnings` is about `kind`, by the words the codecs use.
bool Warned(const std::vector<std::string>& warnings, const char* kind)
{
    for (const std::string& warning : warnings) {
        if (warning.find(kind) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool SameText(const TextEntry& a, const TextEntry& b)
{
    return a.keyword == b.keyword && a.text == b.text && a.international == b.international &&
           a.compressed == b.compressed && a.language == b.language && a.translatedKeyword == b.translatedKeyword;
}

// Pixels per metre, or the plain values for an unknown unit.
double PerMetre(std::uint32_t value, PixelDensity::Unit unit)
{
    switch (unit) {
    case PixelDensity::Unit::Inch:
        return value / 0.0254;
    case PixelDensity::Unit::Centimetre:
        return value * 100.0;
    default:
        return value;
    }
}

bool SameDensity(const PixelDensity& a, const PixelDensity& b)
{
    if (a.Present() != b.Present()) {
        return false;
    }
    if ((a.unit == PixelDensity::Unit::Unknown) != (b.unit == PixelDensity::Unit::Unknown)) {
        return false;
    }
    // Half a dot per inch is 19.7 per metre.
    const double tolerance = a.unit == PixelDensity::Unit::Unknown ? 0 : 20;
    return std::abs(PerMetre(a.x, a.unit) - PerMetre(b.x, b.unit)) <= tolerance &&
           std::abs(PerMetre(a.y, a.unit) - PerMetre(b.y, b.unit)) <= tolerance;
}

bool IsComment(const TextEntry& entry) { return entry.keyword == "Comment" && !entry.international; }

enum class Texts { All, CommentsOnly, None };

void CheckTexts(const ImageMetadata& before, const ImageMetadata& after, Texts kept,
                const std::vector<std::string>& warnings)
{
    const bool jpeg = kept == Texts::CommentsOnly;
    const bool textWarned = Warned(warnings, "text") || Warned(warnings, "comment");
    std::vector<const TextEntry*> expected;
    for (const TextEntry& entry : before.texts) {
        if (kept == Texts::None || (jpeg && !IsComment(entry))) {
            FUZZ_CHECK(textWarned, "a save dropped the text '%s' without a warning", entry.keyword.c_str());
            continue;
        }
        expected.push_back(&entry);
    }
    if (textWarned) {
        return;
    }
    FUZZ_CHECK(after.texts.size() == expected.size(), "%zu texts saved, %zu loaded again", expected.size(),
               after.texts.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TextEntry& wrote = *expected[i];
        const TextEntry& read = after.texts[i];
        // A comment is a comment: whether its PNG text was compressed is
        // no part of a COM segment.
        const bool same = jpeg ? read.keyword == wrote.keyword && read.text == wrote.text && IsComment(read)
                               : SameText(read, wrote);
        FUZZ_CHECK(same, "text %zu ('%s', %zu bytes) came back as '%s' (%zu bytes)", i, wrote.keyword.c_str(),
                   wrote.text.size(), read.keyword.c_str(), read.text.size());
    }
}

// TIFF and WebP give a colour image whose every pixel is gray back as gray.
void CheckLosslessPixels(const DecodedImage& image, const DecodedImage& again, const char* type)
{
    std::vector<unsigned char> pixels = again.pixels;
    if (again.format == IF_GRAY8 && image.format == IF_RGB24) {
        pixels.clear();
        for (unsigned char level : again.pixels) {
            pixels.insert(pixels.end(), {level, level, level});
        }
    }
    FUZZ_CHECK(pixels == image.pixels, "the pixels changed through %s", type);
}

void RoundTrip(const DecodedImage& image, const char* type)
{
    const std::string path = g_folder + "/out." + type;
    const bool jpeg = std::string(type) == "jpg";
    const bool png = std::string(type) == "png";
    const bool tiff = std::string(type) == "tif";
    SaveOptions options;
    options.quality = image.encoding.jpeg && jpeg ? image.encoding.quality : 0;
    options.subsampling = image.encoding.subsampling;
    options.jpegScans = image.encoding.progressive ? JpegScans::Progressive : JpegScans::Baseline;
    options.metadata = &image.metadata;
    // TIFF and WebP as lossless as they come: LZW, lossless WebP.
    SourceEncoding lossless;
    lossless.webp = true;
    lossless.lossless = true;
    if (!jpeg && !png) {
        options.encoding = &lossless;
    }
    std::vector<std::string> warnings;
    std::string error;
    FUZZ_CHECK(SaveImageFile(path, image.pixels.data(), image.width, image.height, image.stride, image.format,
                             options, warnings, error),
               "%s", error.c_str());
    DecodedImage again;
    FUZZ_CHECK(LoadImageFile(path, again, error), "%s", error.c_str());
    FUZZ_CHECK(again.warnings.empty(), "the saved %s gave a warning: %s", type, again.warnings.front().c_str());
    FUZZ_CHECK(again.width == image.width && again.height == image.height, "%ux%u saved as %s, %ux%u loaded",
               image.width, image.height, type, again.width, again.height);
    if (png) {
        FUZZ_CHECK(again.format == image.format && again.pixels == image.pixels, "the pixels changed through PNG");
    } else if (!jpeg) {
        CheckLosslessPixels(image, again, type);
    } else {
        FUZZ_CHECK(again.encoding.progressive == image.encoding.progressive, "a %s JPEG came back %s",
                   image.encoding.progressive ? "progressive" : "baseline",
                   again.encoding.progressive ? "progressive" : "baseline");
    }
    const ImageMetadata& before = image.metadata;
    const ImageMetadata& after = again.metadata;
    // A TIFF is an EXIF structure itself: the block's tags go into the
    // file's own directories, with its own tags (such as its resolution),
    // and come back as a block rebuilt from them, or none when no tag was
    // left (a block of empty directories). The TIFF tests follow the tags.
    FUZZ_CHECK(after.exif == before.exif || tiff || Warned(warnings, "EXIF"), "EXIF changed through %s", type);
    FUZZ_CHECK(after.icc == before.icc || Warned(warnings, "ICC"), "the ICC profile changed through %s", type);
    FUZZ_CHECK(after.xmp == before.xmp || Warned(warnings, "XMP"), "XMP changed through %s", type);
    // A TIFF keeps the IPTC records (without their padding) in a tag of
    // their own beside the other resources, and rebuilds the resource block
    // from the two; the TIFF tests follow the records.
    FUZZ_CHECK(after.iptc == before.iptc || tiff || Warned(warnings, "IPTC"), "IPTC changed through %s", type);
    // A TIFF states a resolution whether or not the source had one.
    FUZZ_CHECK(SameDensity(after.density, before.density) || (tiff && !before.density.Present()) ||
                   Warned(warnings, "resolution"),
               "the density %u x %u (unit %d) came back through %s as %u x %u (unit %d)", before.density.x,
               before.density.y, int(before.density.unit), type, after.density.x, after.density.y,
               int(after.density.unit));
    CheckTexts(before, after, png ? Texts::All : jpeg ? Texts::CommentsOnly : Texts::None, warnings);
    FUZZ_CHECK(::unlink(path.c_str()) == 0, "cannot remove %s", path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz-roundtrip-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed for %s", pattern.c_str());
    g_folder = pattern;
    g_input = g_folder + "/input";
    // The folder goes with the process, however it ends.
    std::atexit([] {
        ::unlink(g_input.c_str());
        ::rmdir(g_folder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WriteInput(data, size);
    DecodedImage image;
    std::string error;
    if (!LoadImageFile(g_input, image, error) ||
        std::uint64_t(image.width) * image.height > kMaxRoundTripPixels) {
        return 0;
    }
    RoundTrip(image, "png");
    RoundTrip(image, "jpg");
    RoundTrip(image, "tif");
    if (image.width <= kMaxWebpDimension && image.height <= kMaxWebpDimension) {
        RoundTrip(image, "webp");
    }
    return 0;
}
