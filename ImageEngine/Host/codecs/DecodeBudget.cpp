// What a reader may allocate before the file's data shows up: a header of a
// few bytes may claim a gigabyte, so storage follows what the file holds.
#include <sys/stat.h>

#include <algorithm>

#include "Codecs.h"

std::uint64_t BytesLeft(std::FILE* file)
{
    struct stat info {};
    const long position = std::ftell(file);
    if (position < 0 || ::fstat(::fileno(file), &info) != 0 || info.st_size <= position) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.st_size - position);
}

bool GrowRowBuffer(std::vector<unsigned char>& pixels, std::size_t stride, std::size_t rows, std::size_t totalRows,
                   std::string& reason)
{
    if (pixels.size() >= rows * stride) {
        return true;
    }
    // The whole image divided by a power of two: the last step takes the
    // buffer from half the image to all of it, so a valid file peaks at 1.5
    // images while it grows and ends with exactly one.
    constexpr std::size_t kFirstStep = std::size_t(1) << 20;
    std::size_t target = totalRows;
    while (target / 2 >= rows && target / 2 * stride >= kFirstStep) {
        target /= 2;
    }
    try {
        pixels.reserve(target * stride);
        pixels.resize(target * stride);
        return true;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
}
