// The TIFF, WebP and HEIF readers on arbitrary bytes, through LoadImageFile
// (they are told apart by their first bytes), and what a decoded file
// becomes when it is saved again as a lossless TIFF and WebP.
//
// Checked beyond the sanitizers:
// - a decoded image is consistent (known format, packed rows, storage of
//   stride x height bytes, sizes within the loader's limits); a refused file
//   gets a message naming it and leaves the caller's image as it was;
// - memory: no single allocation exceeds what the file's size allows (plus
//   room for the small buffers around it):
//     TIFF         a stored byte decodes to at most 24576 (a JPEG block of
//                  a bit), and a decoded byte to at most 4 output bytes;
//     lossy WebP   a macroblock of 16 x 16 pixels of 4 bytes takes at
//                  least a bit;
//   a lossless WebP and HEIF (no floor of bits per pixel) stay within the
//   largest image the loader takes;
// - a decoded image saved as TIFF and as lossless WebP, with its metadata,
//   loads back with the same pixels, ICC profile and XMP (and, from WebP,
//   the same EXIF bytes).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzLoadChecks.h"
#include "ImageFiles.h"

namespace {

// The saved copies go to a folder of their own, made once.
std::string ScratchFolder()
{
    static std::string folder = [] {
        char name[] = "/tmp/fuzz-tiff-webp-heif-XXXXXX";
        FUZZ_CHECK(::mkdtemp(name) != nullptr, "mkdtemp failed");
        return std::string(name);
    }();
    return folder;
}

bool IsTiff(const std::uint8_t* data, std::size_t size)
{
    return size >= 4 && (std::memcmp(data, "II", 2) == 0 || std::memcmp(data, "MM", 2) == 0);
}

// A WebP whose frame is lossy: a "VP8 " chunk and no "VP8L" one anywhere.
bool IsLossyWebp(const std::uint8_t* data, std::size_t size)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0) {
        return false;
    }
    static const char lossy[] = "VP8 ";
    static const char lossless[] = "VP8L";
    const std::uint8_t* end = data + size;
    return std::search(data, end, lossy, lossy + 4) != end && std::search(data, end, lossless, lossless + 4) == end;
}

std::uint64_t AllocationBudget(const std::uint8_t* data, std::size_t size)
{
    if (IsTiff(data, size)) {
        return std::uint64_t(24576) * 4 * size;
    }
    if (IsLossyWebp(data, size)) {
        return std::uint64_t(8) * 16 * 16 * 4 * size;
    }
    return kMaxImagePixels * 4;
}

std::vector<unsigned char> AsBgra(const std::vector<unsigned char>& pixels, ImageFormat format)
{
    if (format == IF_BGRX32) {
        return pixels;
    }
    const unsigned bpp = BytesPerPixel(format);
    std::vector<unsigned char> bgra;
    for (std::size_t i = 0; i + bpp <= pixels.size(); i += bpp) {
        const unsigned char* p = &pixels[i];
        if (bpp == 1) {
            bgra.insert(bgra.end(), {p[0], p[0], p[0], 255});
        } else {
            bgra.insert(bgra.end(), {p[2], p[1], p[0], 255});
        }
    }
    return bgra;
}

// Saves `image` with its metadata as `name` and loads it back unchanged.
void CheckSavedCopy(const DecodedImage& image, const std::string& name, bool exifKept)
{
    const std::string path = ScratchFolder() + "/" + name;
    SaveOptions options;
    options.metadata = &image.metadata;
    SourceEncoding lossless;
    lossless.webp = lossless.lossless = true;
    options.encoding = &lossless;
    std::vector<std::string> warnings;
    std::string error;
    const bool saved = SaveImageFile(path, image.pixels.data(), image.width, image.height, image.stride, image.format,
                                     options, warnings, error);
    if (!saved && name == "copy.webp" && (image.width > 16383 || image.height > 16383)) {
        return;  // larger than WebP's headers can state
    }
    FUZZ_CHECK(saved, "a decoded image could not be saved as %s: %s", name.c_str(), error.c_str());
    DecodedImage back;
    FUZZ_CHECK(LoadImageFile(path, back, error), "the saved %s does not load: %s", name.c_str(), error.c_str());
    // WebP holds no gray (a colour image all of whose pixels are gray comes
    // back gray) and drops an alpha that is opaque everywhere: the pixels
    // are compared as BGRA.
    FUZZ_CHECK(back.width == image.width && back.height == image.height &&
                   AsBgra(back.pixels, back.format) == AsBgra(image.pixels, image.format),
               "the saved %s holds other pixels", name.c_str());
    FUZZ_CHECK(back.metadata.icc == image.metadata.icc && back.metadata.xmp == image.metadata.xmp,
               "the saved %s holds another ICC profile or XMP", name.c_str());
    FUZZ_CHECK(!exifKept || back.metadata.exif == image.metadata.exif, "the saved %s holds other EXIF bytes",
               name.c_str());
    ::unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile file("fuzz-tiff-webp-heif");
    file.Write(data, size);
    const std::uint64_t budget = std::min<std::uint64_t>(AllocationBudget(data, size), kMaxImagePixels * 4) + size;
    DecodedImage image;
    if (!LoadChecked(file, size, budget, image)) {
        return 0;
    }
    // The copies cost time with the size; large images are rare here.
    if (std::uint64_t(image.width) * image.height <= (std::uint64_t(1) << 22)) {
        CheckSavedCopy(image, "copy.tif", false);
        CheckSavedCopy(image, "copy.webp", true);
    }
    return 0;
}
