// What a reader may allocate before the file's data shows up: a header of a
// few bytes may claim a gigabyte, so storage follows what the file holds,
// and a PNG whose chunks or image data cannot be in the file is refused
// before libpng allocates for it.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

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

namespace {

// Deflate codes a run of 258 bytes in two bits at best (a one-bit length
// code and a one-bit distance code), so no compressed byte inflates to more
// than 1032; the zlib header and checksum, the chunk framing and whatever
// else follows the image data add bytes that inflate to nothing.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Bytes a PNG's image data inflates to: every row of every interlace pass
// with pixels in it is a filter-type byte and the row's packed samples at
// the file's bit depth.
std::uint64_t InflatedPngDataBytes(std::uint32_t width, std::uint32_t height, int bitDepth, int channels,
                                   bool interlaced)
{
    const std::uint64_t bitsPerPixel = std::uint64_t(bitDepth) * channels;
    std::uint64_t bytes = 0;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const std::uint64_t columns = interlaced ? PNG_PASS_COLS(width, pass) : width;
        const std::uint64_t rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        if (columns != 0 && rows != 0) {
            bytes += rows * (1 + (columns * bitsPerPixel + 7) / 8);
        }
    }
    return bytes;
}

}  // namespace

std::string CheckPngDataFits(std::uint32_t width, std::uint32_t height, int bitDepth, int channels, bool interlaced,
                             std::uint64_t left)
{
    const std::uint64_t needed = InflatedPngDataBytes(width, height, bitDepth, channels, interlaced);
    if ((needed + kMaxInflateRatio - 1) / kMaxInflateRatio <= left) {
        return std::string();
    }
    return "truncated PNG data: the header claims " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels (" + std::to_string(needed) + " bytes of image data), the " + std::to_string(left) +
           " bytes after it inflate to at most " + std::to_string(left * kMaxInflateRatio);
}

bool CheckPngChunkLengths(std::FILE* file, std::string& reason)
{
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0 || std::fseek(file, 8, SEEK_SET) != 0) {
        reason = "read error";
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t at = 8;
    unsigned char header[8];
    while (std::fread(header, 1, sizeof header, file) == sizeof header) {
        const std::uint64_t length =
            std::uint64_t(header[0]) << 24 | std::uint64_t(header[1]) << 16 | std::uint64_t(header[2]) << 8 | header[3];
        if (length > size || at + 12 + length > size) {
            reason = "truncated PNG data";
            return false;
        }
        if (std::memcmp(header + 4, "IEND", 4) == 0) {
            break;
        }
        at += 12 + length;
        if (::fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0) {
            reason = "read error";
            return false;
        }
    }
    // A short header is left to libpng, which names it.
    if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) {
        reason = "read error";
        return false;
    }
    return true;
}
