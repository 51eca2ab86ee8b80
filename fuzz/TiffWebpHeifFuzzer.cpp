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
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "ImageFiles.h"
#include "ObservedAllocator.h"

namespace {

std::size_t g_largestAllocation = 0;

void RecordLargest(std::size_t bytes) { g_largestAllocation = std::max(g_largestAllocation, bytes); }

// The bytes go to an in-memory file, which the loader opens by a path like
// any other regular file.
struct MemoryFile {
    MemoryFile()
    {
        fd = ::memfd_create("fuzz-tiff-webp-heif", 0);
        FUZZ_CHECK(fd >= 0, "memfd_create failed");
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void Write(const std::uint8_t* data, std::size_t size)
    {
        FUZZ_CHECK(::ftruncate(fd, 0) == 0, "ftruncate failed");
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = ::pwrite(fd, data + written, size - written, static_cast<off_t>(written));
            FUZZ_CHECK(n > 0, "pwrite failed");
            written += static_cast<std::size_t>(n);
        }
    }
    int fd;
    std::string path;
};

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
    const std::uint8_t* end = data + size;
    return std::search(data, end, "VP8 ", "VP8 " + 4) != end && std::search(data, end, "VP8L", "VP8L" + 4) == end;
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
    static MemoryFile file;
    file.Write(data, size);

    DecodedImage image;
    image.width = 7;
    image.height = 3;
    image.stride = 21;
    image.format = IF_BGR24;
    image.pixels.assign(63, 0x5a);
    const DecodedImage before = image;
    std::string error;

    g_largestAllocation = 0;
    SetAllocationHook(RecordLargest);
    const bool loaded = LoadImageFile(file.path, image, error);
    SetAllocationHook(nullptr);
    const std::size_t largest = g_largestAllocation;

    constexpr std::size_t kSlack = 64 * 1024;
    const std::uint64_t budget = std::min<std::uint64_t>(AllocationBudget(data, size), kMaxImagePixels * 4) + size;
    FUZZ_CHECK(largest <= budget + kSlack, "a %zu-byte file made the loader allocate %zu bytes at once (at most %llu)",
               size, largest, static_cast<unsigned long long>(budget));

    if (!loaded) {
        const std::string prefix = "cannot read '" + file.path + "': ";
        FUZZ_CHECK(error.compare(0, prefix.size(), prefix) == 0 && error.size() > prefix.size(),
                   "refusal without a proper message: '%s'", error.c_str());
        FUZZ_CHECK(image.width == before.width && image.height == before.height && image.stride == before.stride &&
                       image.format == before.format && image.pixels == before.pixels,
                   "a refused file changed the caller's image (%s)", error.c_str());
        return 0;
    }
    FUZZ_CHECK(image.format == IF_GRAY8 || image.format == IF_RGB24 || image.format == IF_BGRX32,
               "decoded into format %d", static_cast<int>(image.format));
    FUZZ_CHECK(image.width >= 1 && image.height >= 1 && image.width <= kMaxImageDimension &&
                   image.height <= kMaxImageDimension && std::uint64_t(image.width) * image.height <= kMaxImagePixels,
               "decoded size %u x %u", image.width, image.height);
    FUZZ_CHECK(image.stride == image.width * BytesPerPixel(image.format), "stride %u for width %u, format %d",
               image.stride, image.width, static_cast<int>(image.format));
    FUZZ_CHECK(image.pixels.size() == std::size_t(image.stride) * image.height, "%zu pixel bytes for %u rows of %u",
               image.pixels.size(), image.height, image.stride);
    // The copies cost time with the size; large images are rare here.
    if (std::uint64_t(image.width) * image.height <= (std::uint64_t(1) << 22)) {
        CheckSavedCopy(image, "copy.tif", false);
        CheckSavedCopy(image, "copy.webp", true);
    }
    return 0;
}
