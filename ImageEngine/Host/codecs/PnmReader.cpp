// Binary PGM (P5) and PPM (P6) decoding, 8 bits per sample.
//
// The header is "P5" or "P6", width, height and maxval as decimal numbers,
// separated by whitespace in which '#' starts a comment running to the end
// of the line, then exactly one whitespace character before the raster.
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "Codecs.h"

namespace {

// Larger numbers are refused anyway; stopping here keeps the sum in range.
constexpr std::uint64_t kNumberCap = 100000000;

bool IsPnmSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

class HeaderParser {
public:
    HeaderParser(std::FILE* file, const char* kind) : m_file(file), m_kind(kind) {}

    // Skips whitespace and comments, then reads one number. `last` says the
    // number is the maxval, after which comes a single whitespace character.
    bool Number(std::uint64_t& value, bool last, std::string& reason)
    {
        int c = std::getc(m_file);
        for (;;) {
            if (c == '#') {
                while (c != '\n' && c != '\r' && c != EOF) {
                    c = std::getc(m_file);
                }
            } else if (IsPnmSpace(c)) {
                c = std::getc(m_file);
            } else {
                break;
            }
        }
        if (c == EOF) {
            return Truncated(reason);
        }
        if (!std::isdigit(c)) {
            reason = std::string("damaged ") + m_kind + " header: a number was expected";
            return false;
        }
        value = 0;
        while (std::isdigit(c)) {
            if (value < kNumberCap) {
                value = value * 10 + static_cast<unsigned>(c - '0');
            }
            c = std::getc(m_file);
        }
        if (c == EOF) {
            return Truncated(reason);
        }
        if (last ? !IsPnmSpace(c) : !(IsPnmSpace(c) || c == '#')) {
            reason = std::string("damaged ") + m_kind + " header: a number runs into other characters";
            return false;
        }
        if (!last) {
            std::ungetc(c, m_file);
        }
        return true;
    }

private:
    bool Truncated(std::string& reason)
    {
        reason = std::string("truncated ") + m_kind + " header";
        return false;
    }

    std::FILE* m_file;
    const char* m_kind;
};

}  // namespace

bool ReadPnm(std::FILE* file, ImageStorage& storage, std::string& reason)
{
    char magic[2] = {};
    if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 'P') {
        reason = "not a netpbm file";
        return false;
    }
    if (magic[1] != '5' && magic[1] != '6') {
        reason =
            std::string("netpbm type P") + magic[1] + " is not supported (only binary PGM, P5, and binary PPM, P6)";
        return false;
    }
    const bool gray = magic[1] == '5';
    const char* kind = gray ? "PGM" : "PPM";
    HeaderParser header(file, kind);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t maxval = 0;
    if (!header.Number(width, false, reason) || !header.Number(height, false, reason) ||
        !header.Number(maxval, true, reason)) {
        return false;
    }
    if (maxval == 0 || maxval > 65535) {
        reason = std::string("damaged ") + kind + " header: maxval " + std::to_string(maxval);
        return false;
    }
    if (maxval != 255) {
        reason = std::string(kind) + " maxval " + std::to_string(maxval) + " is not supported (only 255)";
        return false;
    }
    reason = CheckImageSize(width, height);
    if (!reason.empty()) {
        return false;
    }
    const unsigned bytesPerPixel = gray ? 1 : 3;
    // Within the limits the raster is well below 2^32 bytes.
    const std::size_t stride = static_cast<std::size_t>(width) * bytesPerPixel;
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    const auto truncated = [&](std::uint64_t held) {
        return std::string("truncated ") + kind + " data: the header claims " + std::to_string(width) + " x " +
               std::to_string(height) + " pixels (" + std::to_string(bytes) + " bytes), the file holds " +
               std::to_string(held);
    };
    // A short file is refused before anything is allocated: a header of a few
    // bytes may claim a gigabyte.
    const std::uint64_t held = BytesLeft(file);
    if (held < bytes) {
        reason = truncated(held);
        return false;
    }
    unsigned char* pixels = storage.Allocate(static_cast<unsigned>(width), static_cast<unsigned>(height),
                                             static_cast<unsigned>(stride), gray ? IF_GRAY8 : IF_RGB24);
    if (!pixels) {
        reason = "out of memory";
        return false;
    }
    const std::size_t got = std::fread(pixels, 1, bytes, file);
    if (got != bytes) {
        reason = std::ferror(file) ? "read error" : truncated(got);
        return false;
    }
    // Anything after the raster may be a further image of a netpbm stream; only
    // the first is read.
    return true;
}
