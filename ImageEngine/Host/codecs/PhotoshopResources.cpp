/*
 * Checks and builds Photoshop resource blocks and converts bytes to and from the hexadecimal text
 * that PNG files carry. ResourcesHoldingIptc wraps bare records in a form that
 * CheckPhotoshopResources accepts within its size limit, and DecodeRawProfile reverses
 * EncodeRawProfile up to that same limit. Decoding tests only the text form, so whether the bytes
 * make a well-formed block is left to CheckPhotoshopResources. The functions share no state.
 */
#include "PhotoshopResources.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ImageMetadata.h"

namespace {

std::uint32_t BigEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The signatures readers accept besides Photoshop's own.
bool IsResourceSignature(const unsigned char* p)
{
    // Reads four bytes at `p`, so the caller must make sure first that they are there.
    for (const char* signature : {"8BIM", "PHUT", "AgHg", "DCSR", "MeSa"}) {
        if (std::memcmp(p, signature, 4) == 0) {
            return true;
        }
    }
    return false;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string CheckPhotoshopResources(const unsigned char* bytes, std::size_t size)
{
    if (size == 0) {
        return "empty";
    }
    if (size > kMaxMetadataBlobBytes) {
        return "too large";
    }
    std::size_t at = 0;
    while (at < size) {
        // Signature, id, a Pascal name padded to an even length, the data's
        // size, the data padded to an even length.
        if (size - at < 8 || !IsResourceSignature(bytes + at)) {
            return "a resource has no signature";
        }
        // The length byte is part of the even total: an empty name takes 2 bytes, a 3-letter name
        // 4 and a 4-letter name 6.
        const std::size_t name = (std::size_t(bytes[at + 6]) + 2) & ~std::size_t(1);
        if (size - at - 6 < name + 4) {
            return "a resource runs past the end";
        }
        const std::size_t header = 6 + name + 4;
        const std::size_t data = BigEndian32(bytes + at + 6 + name);
        // Compared with what is left rather than added to `at`, so that a huge declared size
        // cannot wrap around.
        if (data > size - at - header) {
            return "a resource runs past the end";
        }
        // The last resource may leave out its padding byte.
        at += header + std::min(data + (data & 1), size - at - header);
    }
    return std::string();
}

std::vector<unsigned char> ResourcesHoldingIptc(const unsigned char* iim, std::size_t size)
{
    // The two zeros after the id are an empty name and its padding.
    std::vector<unsigned char> block = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
    // Big-endian, as BigEndian32 reads it: 300 becomes 00 00 01 2C. The padding byte added below
    // is not counted.
    for (int shift = 24; shift >= 0; shift -= 8) {
        block.push_back(static_cast<unsigned char>(size >> shift));
    }
    block.insert(block.end(), iim, iim + size);
    if (size & 1) {
        block.push_back(0);
    }
    return block;
}

std::string EncodeRawProfile(const char* name, const std::vector<unsigned char>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    char length[24];
    std::snprintf(length, sizeof length, "%8zu", bytes.size());
    std::string text = std::string("\n") + name + "\n" + length + "\n";
    text.reserve(text.size() + bytes.size() * 2 + bytes.size() / 36 + 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
        if (i % 36 == 35) {
            text += '\n';
        }
    }
    // Ends a short last line only: 40 bytes give 72 digits and then 8, while 36 bytes had their
    // newline in the loop.
    if (bytes.size() % 36 != 0) {
        text += '\n';
    }
    return text;
}

bool DecodeRawProfile(const std::string& text, std::vector<unsigned char>& bytes)
{
    // "\n" name "\n", spaces, the length in decimal, "\n", then hexadecimal
    // with any white space between the digits.
    if (text.empty() || text[0] != '\n') {
        return false;
    }
    std::size_t at = text.find('\n', 1);
    if (at == std::string::npos) {
        return false;
    }
    at = text.find_first_not_of(" \t", at + 1);
    std::size_t length = 0;
    const std::size_t digits = at;
    // Stops once the value passes the limit, so that a long run of digits cannot overflow
    // `length`. When nothing follows the name, `at` is npos and the loop does not run.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && length <= kMaxMetadataBlobBytes) {
        length = length * 10 + std::size_t(text[at++] - '0');
    }
    if (at == digits || at >= text.size() || text[at] != '\n' || length > kMaxMetadataBlobBytes) {
        return false;
    }
    std::vector<unsigned char> decoded;
    // The text's real size bounds the reservation, whatever length it declares.
    decoded.reserve(std::min(length, (text.size() - at) / 2));
    int high = -1;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            continue;
        }
        const int digit = HexDigit(c);
        if (digit < 0) {
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            decoded.push_back(static_cast<unsigned char>(high << 4 | digit));
            high = -1;
        }
    }
    // A digit without its partner, or a byte count other than the declared one, fails and leaves
    // `bytes` untouched.
    if (high >= 0 || decoded.size() != length) {
        return false;
    }
    bytes = std::move(decoded);
    return true;
}
