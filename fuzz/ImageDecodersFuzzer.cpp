// LoadImageFile on arbitrary bytes: PNG, JPEG, PGM and PPM are told apart by
// their first bytes, so one target reaches all three decoders.
//
// Checked beyond the sanitizers:
// - a decoded image is consistent (known format, packed rows, pixel storage
//   of exactly stride x height bytes, sizes within the loader's limits);
// - a refused file gets a message naming it and leaves the caller's image
//   as it was;
// - memory: a header may claim any size, the file has to hold it before
//   storage is taken, so no single allocation may exceed what the file's
//   size allows (plus room for the small buffers around it):
//     binary PGM/PPM   the raster is stored uncompressed: the file's size;
//     PNG              a compressed byte inflates to at most 1032, and an
//                      inflated byte (a 1-bit sample) to at most 32 bytes
//                      of output (BGRA): 1032 x 32 x the file's size;
//     Huffman JPEG     at least one bit codes a block of the least-sampled
//                      component, which covers at most 32 x 32 pixels of
//                      3 output bytes each: 8 x 1024 x 3 x the file's size.
//   An arithmetic-coded JPEG has no such floor (its storage grows with the
//   scanlines decoded instead); it, like anything else, stays within the
//   largest image the loader takes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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
        fd = ::memfd_create("fuzz-image", 0);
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

bool LooksLikeBinaryNetpbm(const std::uint8_t* data, std::size_t size)
{
    return size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6');
}

bool LooksLikePng(const std::uint8_t* data, std::size_t size)
{
    return size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
}

// A JPEG with no arithmetic-coded frame marker anywhere in it (SOF9 to SOF11,
// SOF13 to SOF15): stray matches in other segments only skip the check.
bool LooksLikeHuffmanJpeg(const std::uint8_t* data, std::size_t size)
{
    if (size < 3 || data[0] != 0xff || data[1] != 0xd8 || data[2] != 0xff) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < size; ++i) {
        const std::uint8_t code = data[i + 1];
        if (data[i] == 0xff && code >= 0xc9 && code <= 0xcf && code != 0xcc) {
            return false;
        }
    }
    return true;
}

// The largest single allocation the file's size allows, or the loader's own
// ceiling where the type gives no tighter one.
std::uint64_t AllocationBudget(const std::uint8_t* data, std::size_t size)
{
    if (LooksLikeBinaryNetpbm(data, size)) {
        return size;
    }
    if (LooksLikePng(data, size)) {
        return std::uint64_t(1032) * 32 * size;
    }
    if (LooksLikeHuffmanJpeg(data, size)) {
        return std::uint64_t(8) * 1024 * 3 * size;
    }
    return kMaxImagePixels * 4;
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

    // Every allocation of the process passes through ObservedAllocator.cpp's
    // operator new, so that the budget sees the decoders' pixel storage.
    g_largestAllocation = 0;
    SetAllocationHook(RecordLargest);
    const bool loaded = LoadImageFile(file.path, image, error);
    SetAllocationHook(nullptr);
    const std::size_t largest = g_largestAllocation;

    // Room for the file name, messages and the decoders' small buffers.
    constexpr std::size_t kSlack = 64 * 1024;
    const std::uint64_t budget = std::min<std::uint64_t>(AllocationBudget(data, size), kMaxImagePixels * 4);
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
    if (LooksLikeBinaryNetpbm(data, size)) {
        FUZZ_CHECK(image.pixels.size() <= size, "a %zu-byte netpbm file decoded to %zu bytes", size,
                   image.pixels.size());
    }
    return 0;
}
