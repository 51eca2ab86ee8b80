// What an image file carries besides its pixels, kept so that a corrected
// image can be saved with it: EXIF, the ICC profile, XMP, text, and how a
// JPEG was encoded.
//
// The blobs are carried as bytes and never rewritten: an EXIF block keeps
// its Orientation tag and its thumbnail as they were.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Blobs larger than this are dropped on loading, with a warning.
constexpr std::size_t kMaxMetadataBlobBytes = std::size_t(16) << 20;

enum class ChromaSubsampling {
    Default,  // 4:2:0, the encoder's own choice
    S444,
    S422,
    S420,
};

// A PNG text chunk. JPEG comments (COM) are carried as entries with the
// keyword "Comment".
struct TextEntry {
    std::string keyword;
    std::string text;            // Latin-1 for tEXt/zTXt, UTF-8 for iTXt
    bool international = false;  // iTXt
    bool compressed = false;     // zTXt, or compressed iTXt
    std::string language;        // iTXt only
    std::string translatedKeyword;
};

struct ImageMetadata {
    std::vector<unsigned char> exif;  // the TIFF structure, from its byte-order mark
    std::vector<unsigned char> icc;   // the whole profile
    std::string xmp;                  // the XMP packet, UTF-8
    std::vector<TextEntry> texts;

    bool Empty() const { return exif.empty() && icc.empty() && xmp.empty() && texts.empty(); }
    // "EXIF, ICC profile, XMP, text": what is present, for messages.
    std::string Describe() const;
};

// How the loaded file was encoded, for saving a JPEG the way it came.
struct SourceEncoding {
    bool jpeg = false;
    int quality = 0;  // estimated from the quantisation tables, 1..100
    ChromaSubsampling subsampling = ChromaSubsampling::Default;
};

// The reason `bytes` are not a usable EXIF block (TIFF header, IFD chain
// and every value inside the block, no loops), or an empty string.
std::string CheckExif(const unsigned char* bytes, std::size_t size);
// The reason `bytes` are not a usable ICC profile (declared size, signature,
// tag table inside the profile), or an empty string.
std::string CheckIcc(const unsigned char* bytes, std::size_t size);
// The reason `text` is not a usable XMP packet (empty, not UTF-8, NUL), or
// an empty string.
std::string CheckXmp(const std::string& text);

// Drops each blob that fails its check, with a warning naming it. Used on
// what a PNG file held.
void DropDamagedMetadata(ImageMetadata& metadata, std::vector<std::string>& warnings);
