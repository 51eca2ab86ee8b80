// Reading and writing of classic TIFF directories, see TiffDirectory.h.
#include "TiffDirectory.h"

#include <algorithm>
#include <cstring>

#include "TiffIo.h"

namespace {

// Real directories hold a few dozen entries; the EXIF and GPS ones below
// a hundred and fifty.
constexpr std::uint16_t kMaxEntries = 1024;
// The first directory is at depth 0, so pointers are followed down to depth 3 and no further. This
// also ends the recursion when a pointer leads back to a directory already being read.
constexpr int kMaxDepth = 3;

// Overwrites two bytes that must already exist in `out`: 0x0102 becomes 01 02 in big-endian order
// and 02 01 in little-endian. Bits above the low 16 are cut off.
void Put16(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value, bool big)
{
    out[at] = static_cast<unsigned char>(big ? value >> 8 : value);
    out[at + 1] = static_cast<unsigned char>(big ? value : value >> 8);
}

// The shifts run 24, 16, 8, 0 for big-endian order and 0, 8, 16, 24 for little-endian.
void Put32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value, bool big)
{
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<unsigned char>(value >> (big ? 24 - 8 * i : 8 * i));
    }
}

// Reads one directory and calls itself for those that pointer entries lead to. All levels draw on
// the same `budget`. Entries are appended as they are read, so after a failure `entries` may hold
// part of a directory.
bool ReadLevel(const TiffSource& source, std::uint64_t offset, TiffRead mode, bool (*skip)(std::uint16_t), int depth,
               std::vector<TiffEntry>& entries, std::uint32_t& next, std::uint64_t& budget, std::string& reason)
{
    unsigned char countBytes[2];
    // The first 8 bytes are the TIFF header, so no directory can start there.
    if (offset < 8 || !source.Read(offset, countBytes, 2)) {
        reason = "a directory lies outside the file";
        return false;
    }
    const std::uint16_t count = source.U16(countBytes);
    if (count > kMaxEntries) {
        reason = "a directory claims " + std::to_string(count) + " entries";
        return false;
    }
    // 12 bytes per entry plus the 4-byte offset of the next directory: 3 entries take 40 bytes.
    std::vector<unsigned char> table(std::size_t(count) * 12 + 4);
    if (!source.Read(offset + 2, table.data(), table.size())) {
        reason = "a directory lies outside the file";
        return false;
    }
    next = source.U32(&table[std::size_t(count) * 12]);
    for (std::uint16_t i = 0; i < count; ++i) {
        const unsigned char* raw = &table[std::size_t(i) * 12];
        TiffEntry entry;
        entry.tag = source.U16(raw);
        entry.type = source.U16(raw + 2);
        entry.count = source.U32(raw + 4);
        std::memcpy(entry.field, raw + 8, 4);
        const unsigned typeSize = TiffTypeSize(entry.type);
        // Skipped entries are not charged to the budget, and a skipped pointer is not followed.
        if ((skip && skip(entry.tag)) || typeSize == 0) {
            continue;  // a type of BigTIFF or of none is no value we can carry
        }
        // Only the 4-byte field is kept. Nothing is charged to the budget, and an offset in the
        // field is not checked against the file.
        if (mode == TiffRead::InPlace) {
            entry.inPlace = true;
            entries.push_back(std::move(entry));
            continue;
        }
        // Widened first: a 32-bit count times a size of up to 8 fits in 64 bits but not in 32.
        const std::uint64_t bytes = std::uint64_t(entry.count) * typeSize;
        if (bytes > budget) {
            reason = "the values pass " + std::to_string(budget) + " bytes";
            return false;
        }
        budget -= bytes;
        // Both accepted types are 4 bytes wide, so the field itself is the directory's offset. A
        // pointer tag with another type or count is carried as a plain value.
        if (IsTiffPointerTag(entry.tag) && entry.count == 1 && (entry.type == 4 || entry.type == 13)) {
            if (depth >= kMaxDepth) {
                reason = "directories nest too deeply";
                return false;
            }
            std::uint32_t ignored = 0;
            // `skip` applies to the first directory only, and the chain after a nested directory
            // is not followed.
            if (!ReadLevel(source, source.U32(entry.field), mode, nullptr, depth + 1, entry.directory, ignored, budget,
                           reason)) {
                return false;
            }
            entry.pointer = true;
        } else if (bytes <= 4) {
            // A short value sits at the start of the field in either byte order: one of 2 bytes
            // fills bytes 0 and 1.
            entry.value.assign(entry.field, entry.field + bytes);
        } else {
            // Checked before the value's storage is taken: a count may claim
            // megabytes in a file of a few hundred bytes.
            const std::uint64_t at = source.U32(entry.field);
            // Written as a subtraction so that nothing can overflow: in a file of 1000 bytes, 20
            // bytes at 990 fail because only 10 are left.
            if (at > source.size || bytes > source.size - at) {
                reason = "the value of tag " + std::to_string(entry.tag) + " lies outside the file";
                return false;
            }
            entry.value.resize(static_cast<std::size_t>(bytes));
            if (!source.Read(at, entry.value.data(), entry.value.size())) {
                reason = "the value of tag " + std::to_string(entry.tag) + " lies outside the file";
                return false;
            }
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

bool TiffSource::Read(std::uint64_t offset, void* out, std::size_t count) const
{
    if (offset > size || count > size - offset) {
        return false;
    }
    // A block in memory takes precedence; `fd` is used only when `bytes` is null.
    if (bytes) {
        std::memcpy(out, bytes + offset, count);
        return true;
    }
    return ReadAt(fd, offset, out, count);
}

std::uint16_t TiffSource::U16(const unsigned char* p) const
{
    return static_cast<std::uint16_t>(bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
}

std::uint32_t TiffSource::U32(const unsigned char* p) const
{
    // Each byte is widened before the shift, since a byte of 128 or more moved up by 24 would not
    // fit in a signed int.
    return bigEndian ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                     : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

unsigned TiffTypeSize(std::uint16_t type)
{
    // Indexed by the type number: type 3 takes 2 bytes and type 5 takes 8. Type 0 and everything
    // from 14 on give 0, which makes ReadLevel leave the entry out.
    static const unsigned kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof kSizes / sizeof kSizes[0] ? kSizes[type] : 0;
}

bool IsTiffPointerTag(std::uint16_t tag) { return tag == 34665 || tag == 34853 || tag == 40965; }

bool ReadTiffDirectory(const TiffSource& source, std::uint64_t offset, TiffRead mode, bool (*skip)(std::uint16_t),
                       std::vector<TiffEntry>& entries, std::uint32_t& next, std::uint64_t& budget,
                       std::string& reason)
{
    return ReadLevel(source, offset, mode, skip, 0, entries, next, budget, reason);
}

// Works on its own copy of `entries`, so sorting leaves the caller's list alone. When it returns
// false, `out` may already hold part of the directory.
bool WriteTiffDirectory(std::vector<TiffEntry> entries, bool bigEndian, std::uint64_t at, std::uint32_t next,
                        std::vector<unsigned char>& out)
{
    // TIFF wants tags in ascending order; a stable sort keeps entries with the same tag in the
    // order they were given.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    const std::size_t start = out.size();
    // 3 entries make 2 + 36 + 4 = 42 bytes. The sum is even for any number of entries, so the
    // first value after the table starts evenly if `at` is even.
    const std::size_t tableBytes = 2 + entries.size() * 12 + 4;
    out.resize(start + tableBytes);
    Put16(out, start, static_cast<std::uint32_t>(entries.size()), bigEndian);
    Put32(out, start + tableBytes - 4, next, bigEndian);
    // Offsets are of the whole structure; `out` holds it from `at - start`.
    const auto offsetOf = [&](std::size_t index) { return at + (index - start); };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TiffEntry& entry = entries[i];
        const std::size_t slot = start + 2 + i * 12;
        Put16(out, slot, entry.tag, bigEndian);
        // A pointer is always written as type 4 with a count of 1, even if it was read as type 13.
        Put16(out, slot + 2, entry.pointer ? 4 : entry.type, bigEndian);
        Put32(out, slot + 4, entry.pointer ? 1 : entry.count, bigEndian);
        // The field may hold an offset, which stays right only while the data it points to keeps
        // its place in the file.
        if (entry.inPlace) {
            std::memcpy(&out[slot + 8], entry.field, 4);
        } else if (entry.pointer) {
            // Filled in below, once the values are placed.
        } else if (entry.value.size() <= 4) {
            // A count of 0 has no value (and no data pointer to copy from).
            std::copy(entry.value.begin(), entry.value.end(), out.begin() + static_cast<std::ptrdiff_t>(slot + 8));
        } else {
            const std::size_t place = out.size();
            // The end of the value, not just its start, has to stay within 32-bit offsets.
            if (offsetOf(place) > 0xFFFFFFFFu - entry.value.size()) {
                return false;
            }
            out.insert(out.end(), entry.value.begin(), entry.value.end());
            // A value of 5 bytes takes 6, so the next one starts evenly; the entry's count does
            // not include the padding. This looks at the size of `out`, so it needs `at` and
            // `start` to be both even.
            if (out.size() & 1) {
                out.push_back(0);
            }
            Put32(out, slot + 8, static_cast<std::uint32_t>(offsetOf(place)), bigEndian);
        }
    }
    // Nested directories follow once all values of this one are placed. Slots are addressed by
    // index because `out` may move in memory as it grows.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].pointer) {
            continue;
        }
        const std::size_t place = out.size();
        if (offsetOf(place) > 0xFFFFFFFFu) {
            return false;
        }
        Put32(out, start + 2 + i * 12 + 8, static_cast<std::uint32_t>(offsetOf(place)), bigEndian);
        // The nested call starts at the current end of `out` and is given that place's offset, so
        // its own offsets count from the start of the same structure. Its next offset is 0, which
        // ends the chain.
        if (!WriteTiffDirectory(entries[i].directory, bigEndian, offsetOf(place), 0, out)) {
            return false;
        }
    }
    return offsetOf(out.size()) <= 0xFFFFFFFFu;
}

// In little-endian order the bytes are 49 49 2A 00 08 00 00 00. The first directory therefore has
// to follow directly after the header.
std::vector<unsigned char> TiffHeader(bool bigEndian)
{
    std::vector<unsigned char> header(8);
    header[0] = header[1] = bigEndian ? 'M' : 'I';
    Put16(header, 2, 42, bigEndian);
    Put32(header, 4, 8, bigEndian);
    return header;
}
