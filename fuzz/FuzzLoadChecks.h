// What the decoder targets check of every LoadImageFile call: the largest
// single allocation against what the file's size allows, a refusal's
// message and the caller's image left as it was, a decoded image's
// consistency (known format, packed rows, storage of stride x height bytes,
// sizes within the loader's limits).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "ImageFiles.h"
#include "ObservedAllocator.h"

// The bytes go to an in-memory file, which the loader opens by a path like
// any other regular file.
struct MemoryFile {
    explicit MemoryFile(const char* name)
    {
        fd = ::memfd_create(name, 0);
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

// Loads the `size` bytes of `file` into `image` with the checks above, no
// single allocation above `budget`. Returns whether the file loaded.
inline bool LoadChecked(const MemoryFile& file, std::size_t size, std::uint64_t budget, DecodedImage& image)
{
    image.width = 7;
    image.height = 3;
    image.stride = 21;
    image.format = IF_BGR24;
    image.pixels.assign(63, 0x5a);
    const DecodedImage before = image;
    std::string error;

    // Every allocation of the process passes through ObservedAllocator.cpp's
    // operator new, so that the budget sees the decoders' pixel storage.
    bool loaded = false;
    const std::size_t largest = LargestAllocationDuring([&] { loaded = LoadImageFile(file.path, image, error); });

    // Room for the file name, messages and the decoders' small buffers.
    constexpr std::size_t kSlack = 64 * 1024;
    FUZZ_CHECK(largest <= budget + kSlack, "a %zu-byte file made the loader allocate %zu bytes at once (at most %llu)",
               size, largest, static_cast<unsigned long long>(budget));

    if (!loaded) {
        const std::string prefix = "cannot read '" + file.path + "': ";
        FUZZ_CHECK(error.compare(0, prefix.size(), prefix) == 0 && error.size() > prefix.size(),
                   "refusal without a proper message: '%s'", error.c_str());
        FUZZ_CHECK(image.width == before.width && image.height == before.height && image.stride == before.stride &&
                       image.format == before.format && image.pixels == before.pixels,
                   "a refused file changed the caller's image (%s)", error.c_str());
        return false;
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
    return true;
}
