// What an image file carries besides its pixels, kept so that a corrected
// image can be saved with it: EXIF, the ICC profile, XMP, IPTC, text, the
// pixel density, and how a JPEG was encoded.
//
// The blobs are carried as bytes and never rewritten: an EXIF block keeps
// its Orientation tag and its thumbnail as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Blobs larger than this are dropped on loading, with a warning.
constexpr std::size_t kMaxMetadataBlobBytes = std::size_t(16) << 20;

// Whether a JPEG is written in one sequential scan or progressively, in
// scans of increasing detail.
enum class JpegScans {
    Default,  // the codecs: baseline; the host: as the source was
    Baseline,
    Progressive,
};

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

// Pixels per unit across and down, as a JPEG's JFIF header or a PNG's pHYs
// chunk gives them, in the unit the file used. With an unknown unit only
// the ratio (the pixels' shape) is known.
struct PixelDensity {
    enum class Unit : unsigned char { Unknown, Inch, Centimetre, Metre };
    Unit unit = Unit::Unknown;
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    // Square pixels of unknown size say nothing, like no density at all.
    bool Present() const { return x != 0 && y != 0 && !(unit == Unit::Unknown && x == y); }
    bool operator==(const PixelDensity& other) const
    {
        return unit == other.unit && x == other.x && y == other.y;
    }
};

struct ImageMetadata {
    std::vector<unsigned char> exif;  // the TIFF structure, from its byte-order mark
    std::vector<unsigned char> icc;   // the whole profile
    std::string xmp;                  // the XMP packet, UTF-8
    // A Photoshop image resource block (8BIM resources), which holds IPTC.
    std::vector<unsigned char> iptc;
    std::vector<TextEntry> texts;
    PixelDensity density;

    bool Empty() const
    {
        return exif.empty() && icc.empty() && xmp.empty() && iptc.empty() && texts.empty() && !density.Present();
    }
    // "EXIF, ICC profile, XMP, IPTC, text, resolution": what is present,
    // for messages.
    std::string Describe() const;
};

// How the loaded file was encoded, for saving a JPEG, WebP or TIFF file the
// way it came.
struct SourceEncoding {
    bool jpeg = false;
    bool progressive = false;
    // Estimated from a JPEG's quantisation tables or a lossy WebP's
    // quantiser indices, 1..100; 0 for every other file.
    int quality = 0;
    ChromaSubsampling subsampling = ChromaSubsampling::Default;
    bool webp = false;
    bool lossless = false;     // a lossless WebP
    int tiffCompression = 0;   // a TIFF's compression scheme (libtiff's code), or 0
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
// Removes the NUL bytes some writers pad an XMP packet with after its end.
void TrimXmpPadding(std::string& text);
// The reason `bytes` are not a usable Photoshop resource block (a run of
// resources with signature, id, name and size, each inside the block), or
// an empty string.
std::string CheckPhotoshopResources(const unsigned char* bytes, std::size_t size);

// Drops each blob that fails its check, with a warning naming it. Used on
// what a PNG file held.
void DropDamagedMetadata(ImageMetadata& metadata, std::vector<std::string>& warnings);
