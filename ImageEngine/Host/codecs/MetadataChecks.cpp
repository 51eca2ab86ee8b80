// Structural checks of EXIF, ICC and XMP blobs. They read only inside the
// given bytes, whatever those hold, so that a damaged file's metadata is
// dropped instead of being carried into a new file.
#include <cstdint>
#include <set>

#include "ImageMetadata.h"

namespace {

// Reads integers of either byte order inside one block.
class TiffReader {
public:
    TiffReader(const unsigned char* bytes, std::size_t size, bool bigEndian)
        : m_bytes(bytes), m_size(size), m_bigEndian(bigEndian)
    {
    }
    // Callers must pass this before U16 or U32, which check nothing themselves. The length is
    // compared with what is left after the offset, because a sum of the two could wrap round and
    // look small. An empty range at the very end still fits.
    bool Fits(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }
    // The two bytes at `at` must lie inside the block. Bytes 00 2A read as 42 in big-endian order
    // and as 0x2A00 in little-endian order.
    std::uint32_t U16(std::size_t at) const
    {
        const unsigned char* p = m_bytes + at;
        return m_bigEndian ? (std::uint32_t(p[0]) << 8 | p[1]) : (std::uint32_t(p[1]) << 8 | p[0]);
    }
    std::uint32_t U32(std::size_t at) const
    {
        const unsigned char* p = m_bytes + at;
        return m_bigEndian ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                           : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
    }

private:
    const unsigned char* m_bytes;
    std::size_t m_size;
    bool m_bigEndian;
};

// Bytes per value of the TIFF field types; 0 for types a reader skips.
unsigned TypeSize(std::uint32_t type)
{
    // A size of 0 makes CheckIfds compute a length of 0 bytes, so an entry of an unknown type
    // passes without its offset being checked.
    switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
        return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
        return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
        return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
        return 8;
    default:
        return 0;
    }
}

constexpr unsigned kMaxIfds = 64;
constexpr std::uint32_t kExifIfdTag = 0x8769;
constexpr std::uint32_t kGpsIfdTag = 0x8825;
constexpr std::uint32_t kInteropIfdTag = 0xA005;
constexpr std::uint32_t kThumbnailOffsetTag = 0x0201;
constexpr std::uint32_t kThumbnailLengthTag = 0x0202;

// Walks the directories from an explicit stack instead of by recursion, so deep nesting in the
// data cannot exhaust the call stack. Every offset taken from the block goes through Fits before
// it is followed. Returns an empty string when all is well, otherwise a phrase that
// DropDamagedMetadata puts in its warning.
std::string CheckIfds(const TiffReader& tiff, std::uint32_t first)
{
    std::vector<std::uint32_t> pending{first};
    std::set<std::uint32_t> seen;
    while (!pending.empty()) {
        const std::uint32_t offset = pending.back();
        pending.pop_back();
        // No offset is visited twice, which is what makes the walk end. Two pointers to one shared
        // directory are therefore refused too, even without a true cycle.
        if (!seen.insert(offset).second) {
            return "its directories form a loop";
        }
        // Needed besides the check at the sub-directory tags, because the link to the next
        // directory is pushed without counting.
        if (seen.size() > kMaxIfds) {
            return "too many directories";
        }
        if (!tiff.Fits(offset, 2)) {
            return "a directory lies outside the block";
        }
        const std::uint32_t count = tiff.U16(offset);
        // An entry takes 12 bytes, and a 4-byte link follows the last one. With offset 8 and 3
        // entries the range is 10 to 50, so the block needs at least 50 bytes. This one check
        // covers all the entry reads below and the read of the link.
        if (!tiff.Fits(std::uint64_t(offset) + 2, std::uint64_t(count) * 12 + 4)) {
            return "a directory runs past the end of the block";
        }
        std::uint64_t thumbnailOffset = 0;
        std::uint64_t thumbnailLength = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t entry = offset + 2 + std::size_t(i) * 12;
            const std::uint32_t tag = tiff.U16(entry);
            const std::uint32_t type = tiff.U16(entry + 2);
            const std::uint32_t values = tiff.U32(entry + 4);
            // Values of up to 4 bytes sit in the entry itself; longer ones are replaced there by
            // an offset. Two SHORTs (4 bytes) need no check, three (6 bytes) do. The product is 64
            // bits wide because the count can be anything up to 0xFFFFFFFF.
            const std::uint64_t bytes = std::uint64_t(values) * TypeSize(type);
            if (bytes > 4 && !tiff.Fits(tiff.U32(entry + 8), bytes)) {
                return "a value lies outside the block";
            }
            if ((tag == kExifIfdTag || tag == kGpsIfdTag || tag == kInteropIfdTag) && values == 1 &&
                (type == 4 || type == 13)) {
                // One directory can hold 65535 entries, each pointing to another directory, so the
                // waiting ones are counted as well to keep the stack small.
                if (seen.size() + pending.size() >= kMaxIfds) {
                    return "too many directories";
                }
                pending.push_back(tiff.U32(entry + 8));
            }
            if (tag == kThumbnailOffsetTag && values == 1) {
                // A SHORT fills only the first two bytes of the 4-byte field. Read as 32 bits in
                // big-endian order, 200 would come out as 13107200.
                thumbnailOffset = type == 3 ? tiff.U16(entry + 8) : tiff.U32(entry + 8);
            }
            if (tag == kThumbnailLengthTag && values == 1) {
                thumbnailLength = type == 3 ? tiff.U16(entry + 8) : tiff.U32(entry + 8);
            }
        }
        // Checked after the loop, since both tags must have been read first. A missing offset
        // counts as 0, and a missing or zero length means there is nothing to check.
        if (thumbnailLength != 0 && !tiff.Fits(thumbnailOffset, thumbnailLength)) {
            return "the thumbnail lies outside the block";
        }
        const std::uint32_t next = tiff.U32(offset + 2 + std::size_t(count) * 12);
        if (next != 0) {
            pending.push_back(next);
        }
    }
    return std::string();
}

std::uint32_t BigEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Strict decoding: besides broken sequences it refuses overlong forms, surrogates and values above
// 0x10FFFF. Empty text passes.
bool IsUtf8(const std::string& text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t lowest = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            lowest = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            lowest = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            lowest = 0x10000;
        } else {
            return false;
        }
        // n - i includes the lead byte, so it must exceed the number of continuation bytes. A
        // three-byte lead with only 2 bytes left is refused before anything past the end is read.
        if (n - i <= extra) {
            return false;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07. For E2 82 AC the
        // code grows from 0x2 to 0x82 to 0x20AC.
        std::uint32_t code = c & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        // C0 80 decodes to 0, below the 0x80 a two-byte form must reach, and ED A0 80 gives the
        // surrogate 0xD800.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

// The block must start at the TIFF byte-order mark; one that still has an "Exif" prefix is
// refused. The minimum of 8 bytes covers the header reads, and CheckIfds checks the first
// directory's offset itself.
std::string CheckExif(const unsigned char* bytes, std::size_t size)
{
    if (size < 8) {
        return "too short";
    }
    if (size > kMaxMetadataBlobBytes) {
        return "too large";
    }
    bool bigEndian = false;
    if (bytes[0] == 'M' && bytes[1] == 'M') {
        bigEndian = true;
    } else if (!(bytes[0] == 'I' && bytes[1] == 'I')) {
        return "no TIFF byte-order mark";
    }
    const TiffReader tiff(bytes, size, bigEndian);
    if (tiff.U16(2) != 42) {
        return "no TIFF header";
    }
    return CheckIfds(tiff, tiff.U32(4));
}

// 132 bytes are the 128-byte header and the tag count, so all fixed reads below stay inside.
// Numbers in a profile are big-endian.
std::string CheckIcc(const unsigned char* bytes, std::size_t size)
{
    if (size < 132) {
        return "too short";
    }
    if (size > kMaxMetadataBlobBytes) {
        return "too large";
    }
    // The match must be exact: trailing padding fails as surely as a truncated profile.
    if (BigEndian32(bytes) != size) {
        return "its declared size differs from its length";
    }
    if (bytes[36] != 'a' || bytes[37] != 'c' || bytes[38] != 's' || bytes[39] != 'p') {
        return "no profile signature";
    }
    // Kept in 64 bits so that a huge count cannot wrap in the product. Three tags need 132 + 36 =
    // 168 bytes.
    const std::uint64_t tags = BigEndian32(bytes + 128);
    if (132 + tags * 12 > size) {
        return "its tag table runs past the end";
    }
    for (std::uint64_t i = 0; i < tags; ++i) {
        const unsigned char* entry = bytes + 132 + i * 12;
        const std::uint64_t offset = BigEndian32(entry + 4);
        const std::uint64_t length = BigEndian32(entry + 8);
        if (offset > size || length > size - offset) {
            return "a tag lies outside the profile";
        }
    }
    return std::string();
}

std::string CheckXmp(const std::string& text)
{
    if (text.empty()) {
        return "empty";
    }
    if (text.size() > kMaxMetadataBlobBytes) {
        return "too large";
    }
    // NUL is valid UTF-8 and would pass IsUtf8, so it is looked for separately.
    if (text.find('\0') != std::string::npos || !IsUtf8(text)) {
        return "not UTF-8 text";
    }
    return std::string();
}

// Only trailing NULs go; one inside the text stays and makes CheckXmp refuse it. Text of nothing
// but NULs becomes empty.
void TrimXmpPadding(std::string& text)
{
    const std::size_t end = text.find_last_not_of('\0');
    text.resize(end == std::string::npos ? 0 : end + 1);
}

std::string ImageMetadata::Describe() const
{
    std::string list;
    const auto add = [&list](bool present, const char* name) {
        if (present) {
            list += list.empty() ? name : std::string(", ") + name;
        }
    };
    add(!exif.empty(), "EXIF");
    add(!icc.empty(), "ICC profile");
    add(!xmp.empty(), "XMP");
    add(!iptc.empty(), "IPTC");
    add(!texts.empty(), "text");
    add(density.Present(), "resolution");
    return list;
}

// Each blob is judged alone, so a damaged one does not cost the others. An empty blob means absent
// and brings no warning.
void DropDamagedMetadata(ImageMetadata& metadata, std::vector<std::string>& warnings)
{
    if (!metadata.exif.empty()) {
        const std::string problem = CheckExif(metadata.exif.data(), metadata.exif.size());
        if (!problem.empty()) {
            warnings.push_back("damaged EXIF data dropped (" + problem + ")");
            metadata.exif.clear();
        }
    }
    if (!metadata.icc.empty()) {
        const std::string problem = CheckIcc(metadata.icc.data(), metadata.icc.size());
        if (!problem.empty()) {
            warnings.push_back("damaged ICC profile dropped (" + problem + ")");
            metadata.icc.clear();
        }
    }
    if (!metadata.xmp.empty()) {
        // Must come before CheckXmp, which would refuse the padding. The trimmed text is what
        // stays in the metadata.
        TrimXmpPadding(metadata.xmp);
        const std::string problem = CheckXmp(metadata.xmp);
        if (!problem.empty()) {
            warnings.push_back("damaged XMP dropped (" + problem + ")");
            metadata.xmp.clear();
        }
    }
    if (!metadata.iptc.empty()) {
        const std::string problem = CheckPhotoshopResources(metadata.iptc.data(), metadata.iptc.size());
        if (!problem.empty()) {
            warnings.push_back("damaged IPTC dropped (" + problem + ")");
            metadata.iptc.clear();
        }
    }
}
