// Directories (IFDs) of a classic TIFF structure, read and written byte for
// byte: the EXIF block of the metadata model is one (IFD0 with its EXIF, GPS
// and interoperability directories), and a TIFF file's own first directory
// holds the same tags beside its image's.
//
// Values keep the byte order of the structure they came from; the writers
// only ever combine structures of one byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // The values (count x the type's size bytes), or, for the EXIF, GPS and
    // interoperability pointers, the entries of the directory pointed to.
    std::vector<unsigned char> value;
    std::vector<TiffEntry> directory;
    bool pointer = false;
    // An entry left where it lies in the file being rewritten: its value
    // field (the value itself, or the offset of it) is copied as it is.
    bool inPlace = false;
    unsigned char field[4] = {};
};

// Where directories are read from: a block in memory, or a file.
struct TiffSource {
    const unsigned char* bytes = nullptr;
    int fd = -1;
    std::uint64_t size = 0;
    bool bigEndian = false;

    bool Read(std::uint64_t offset, void* out, std::size_t count) const;
    std::uint16_t U16(const unsigned char* p) const;
    std::uint32_t U32(const unsigned char* p) const;
};

// The size of one value of `type`, 0 for a type classic TIFF lacks.
unsigned TiffTypeSize(std::uint16_t type);
// EXIF IFD, GPS IFD, interoperability IFD.
bool IsTiffPointerTag(std::uint16_t tag);

enum class TiffRead {
    Values,  // each entry's value, and the directories the pointers lead to
    InPlace  // each entry's value field only
};

// The entries of the directory at `offset`, leaving out those `skip` names,
// and the offset of the next directory. `budget` (bytes of values still
// allowed) shrinks with each value read. False with the reason when the
// directory or a value lies outside the source or over the budget.
bool ReadTiffDirectory(const TiffSource& source, std::uint64_t offset, TiffRead mode, bool (*skip)(std::uint16_t),
                       std::vector<TiffEntry>& entries, std::uint32_t& next, std::uint64_t& budget,
                       std::string& reason);

// Appends `entries` (sorted here by tag) as a directory starting at offset
// `at` of a structure in `bigEndian` byte order, then their values that do
// not fit in a field and the directories of the pointers. `at` and the
// result's size stay even. False when the structure would pass 4 GB.
bool WriteTiffDirectory(std::vector<TiffEntry> entries, bool bigEndian, std::uint64_t at, std::uint32_t next,
                        std::vector<unsigned char>& out);

// An 8-byte classic TIFF header pointing at offset 8.
std::vector<unsigned char> TiffHeader(bool bigEndian);
