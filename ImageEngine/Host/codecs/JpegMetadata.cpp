// JPEG marker segments to metadata and back.
//
// The density is in the APP0 JFIF header, EXIF is APP1 "Exif\0\0" + TIFF
// block, XMP is APP1 with the XMP namespace and the packet, an ICC profile
// is one or more APP2 "ICC_PROFILE\0" + piece number + piece count + bytes,
// IPTC is in a Photoshop resource block split over one or more APP13
// "Photoshop 3.0\0" + bytes, a comment is COM.
#include <cstring>

#include "JpegMetadata.h"
#include "MetadataTexts.h"
#include "PixelDensity.h"

namespace {

// Sorts JPEG segments into metadata fields by marker code and leading identifier, and builds such
// segments again for writing. Reading makes one pass over the segments: EXIF, XMP and density are
// taken on sight, while ICC pieces and Photoshop resources are gathered and checked once the pass
// is over. Writing splits the same two kinds of blob by the same headers, so what one direction
// produces the other can join. Neither direction fails: a part that is damaged or too big is left
// out and a warning is added.
constexpr int kApp0 = 0xE0;
constexpr int kApp1 = 0xE1;
constexpr int kApp13 = 0xED;
constexpr int kApp2 = 0xE2;
constexpr int kCom = 0xFE;
// The two-byte length field counts itself, so 65535 - 2 bytes remain for the payload, identifier
// included.
constexpr std::size_t kMaxSegmentPayload = 65533;

const char kExifId[] = "Exif\0";  // with the terminating NUL: "Exif\0\0"
constexpr std::size_t kExifIdSize = 6;
const char kXmpId[] = "http://ns.adobe.com/xap/1.0/";  // + NUL
constexpr std::size_t kXmpIdSize = sizeof kXmpId;
const char kExtendedXmpId[] = "http://ns.adobe.com/xmp/extension/";  // + NUL
constexpr std::size_t kExtendedXmpIdSize = sizeof kExtendedXmpId;
const char kIccId[] = "ICC_PROFILE";  // + NUL, piece number, piece count
constexpr std::size_t kIccIdSize = sizeof kIccId;
constexpr std::size_t kIccHeaderSize = kIccIdSize + 2;
// The piece count is stored in one byte.
constexpr std::size_t kMaxIccPieces = 255;
const char kJfifId[] = "JFIF";  // + NUL, version, unit, density across and down, thumbnail size
constexpr std::size_t kJfifSize = 14;
const char kPhotoshopId[] = "Photoshop 3.0";  // + NUL
constexpr std::size_t kPhotoshopIdSize = sizeof kPhotoshopId;

// The size is compared first, so a short segment is never read past its end. Callers pass sizes
// that include the terminating NUL, so a longer name that merely begins the same does not match.
bool StartsWith(const JpegSegment& segment, const char* id, std::size_t size)
{
    return segment.size >= size && std::memcmp(segment.data, id, size) == 0;
}

// Reassembles the pieces in their numbered order; every piece from 1 to the
// count must be there exactly once.
void CollectIcc(const std::vector<const JpegSegment*>& pieces, ImageMetadata& metadata,
                std::vector<std::string>& warnings)
{
    if (pieces.empty()) {
        return;
    }
    // Reading the number and count bytes needs every piece to be at least kIccHeaderSize long;
    // CollectJpegMetadata returns before calling here if one is shorter. The first piece's count
    // is the one the others must agree with.
    const unsigned count = pieces.front()->data[kIccIdSize + 1];
    // Slot 0 stays unused, so that a piece number is its own index.
    std::vector<const JpegSegment*> ordered(count + 1, nullptr);
    std::string problem;
    std::size_t total = 0;
    for (const JpegSegment* piece : pieces) {
        const unsigned number = piece->data[kIccIdSize];
        // A count of 0 is refused here too, since no number is then in range.
        if (piece->data[kIccIdSize + 1] != count || number == 0 || number > count) {
            problem = "its pieces are numbered inconsistently";
            break;
        }
        if (ordered[number]) {
            problem = "a piece appears twice";
            break;
        }
        ordered[number] = piece;
        total += piece->size - kIccHeaderSize;
    }
    // With numbers in range and no duplicates, an equal count means every slot is filled, so the
    // loop below meets no null. Pieces 1 and 3 of 3 stop here, as 2 differs from 3.
    if (problem.empty() && pieces.size() != count) {
        problem = "pieces are missing";
    }
    std::vector<unsigned char> profile;
    if (problem.empty()) {
        profile.reserve(total);
        for (unsigned number = 1; number <= count; ++number) {
            const JpegSegment* piece = ordered[number];
            profile.insert(profile.end(), piece->data + kIccHeaderSize, piece->data + piece->size);
        }
        // The check needs the joined profile, because its declared size and tag table span the
        // pieces.
        problem = CheckIcc(profile.data(), profile.size());
    }
    if (!problem.empty()) {
        warnings.push_back("damaged ICC profile dropped (" + problem + ")");
        return;
    }
    metadata.icc = std::move(profile);
}

}  // namespace

// Fields without a usable segment keep the value they came in with, and comments are appended to
// the texts already there. Damage to one kind of data does not stop the others from being
// collected.
void CollectJpegMetadata(const std::vector<JpegSegment>& segments, ImageMetadata& metadata,
                         std::vector<std::string>& warnings)
{
    std::vector<const JpegSegment*> iccPieces;
    bool exifSeen = false;
    bool xmpSeen = false;
    bool iccBroken = false;
    bool extendedXmp = false;
    bool jfifSeen = false;
    // Photoshop segments carry no piece numbers, so their bytes are joined in file order. One
    // resource may straddle two segments, which is why the block is checked only after the loop.
    std::vector<unsigned char> resources;
    for (const JpegSegment& segment : segments) {
        // The size test covers the reads up to d[11]. A second JFIF header matches no branch and
        // is ignored.
        if (segment.marker == kApp0 && segment.size >= kJfifSize && StartsWith(segment, kJfifId, sizeof kJfifId) &&
            !jfifSeen) {
            jfifSeen = true;
            const unsigned char* d = segment.data;
            // Density values are big-endian: bytes 0x01 0x2C give 1 * 256 + 44 = 300.
            metadata.density = DensityFromJfif(d[7], unsigned(d[8]) << 8 | d[9], unsigned(d[10]) << 8 | d[11]);
        } else if (segment.marker == kApp13 && StartsWith(segment, kPhotoshopId, kPhotoshopIdSize)) {
            // A large block continues in the next segments.
            resources.insert(resources.end(), segment.data + kPhotoshopIdSize, segment.data + segment.size);
        } else if (segment.marker == kApp1 && StartsWith(segment, kExifId, kExifIdSize)) {
            // Only the first EXIF block counts, as readers take it.
            if (exifSeen) {
                continue;
            }
            // Set before the check, so a damaged first block is dropped without a later one taking
            // its place.
            exifSeen = true;
            const unsigned char* tiff = segment.data + kExifIdSize;
            const std::size_t size = segment.size - kExifIdSize;
            const std::string problem = CheckExif(tiff, size);
            if (!problem.empty()) {
                warnings.push_back("damaged EXIF data dropped (" + problem + ")");
                continue;
            }
            metadata.exif.assign(tiff, tiff + size);
        } else if (segment.marker == kApp1 && StartsWith(segment, kXmpId, kXmpIdSize)) {
            if (xmpSeen) {
                continue;
            }
            xmpSeen = true;
            std::string packet(reinterpret_cast<const char*>(segment.data) + kXmpIdSize, segment.size - kXmpIdSize);
            // Must come before CheckXmp, which refuses a packet holding a NUL.
            TrimXmpPadding(packet);
            const std::string problem = CheckXmp(packet);
            if (!problem.empty()) {
                warnings.push_back("damaged XMP dropped (" + problem + ")");
                continue;
            }
            metadata.xmp = std::move(packet);
        } else if (segment.marker == kApp1 && StartsWith(segment, kExtendedXmpId, kExtendedXmpIdSize)) {
            // Only noted here, so that many extension segments give a single warning.
            extendedXmp = true;
        } else if (segment.marker == kApp2 && StartsWith(segment, kIccId, kIccIdSize)) {
            // A piece too short for its numbers spoils the whole profile.
            iccBroken = iccBroken || segment.size < kIccHeaderSize;
            // These pointers refer to elements of `segments`, which stays unchanged during the
            // call.
            iccPieces.push_back(&segment);
        } else if (segment.marker == kCom) {
            // An empty comment is kept: it is written back as an empty COM
            // or an empty PNG text and loads again the same.
            TextEntry comment;
            comment.keyword = "Comment";
            comment.text.assign(reinterpret_cast<const char*>(segment.data), segment.size);
            CutAtNul(comment.text, "a comment", warnings);
            metadata.texts.push_back(std::move(comment));
        }
    }
    LimitTextEntries(metadata.texts, "comments", warnings);
    if (!resources.empty()) {
        const std::string problem = CheckPhotoshopResources(resources.data(), resources.size());
        if (problem.empty()) {
            metadata.iptc = std::move(resources);
        } else {
            warnings.push_back("damaged IPTC dropped (" + problem + ")");
        }
    }
    if (extendedXmp) {
        warnings.push_back("extended XMP (beyond one segment) dropped; the main XMP packet is kept");
    }
    // CollectIcc reads the number and count bytes without a size test, so a short piece must end
    // the work here. The return leaves the function, so any new step belongs above it.
    if (iccBroken) {
        warnings.push_back("damaged ICC profile dropped (a piece is too short)");
        return;
    }
    CollectIcc(iccPieces, metadata, warnings);
}

void CollectMetadataFromSegmentBytes(const unsigned char* bytes, std::size_t size, ImageMetadata& metadata,
                                     std::vector<std::string>& warnings)
{
    std::vector<JpegSegment> segments;
    std::size_t at = 0;
    // `at` never passes `size`, so the subtraction cannot wrap; three bytes are the least a marker
    // and its length need.
    while (size - at >= 3) {
        const int marker = bytes[at];
        const std::size_t length = std::size_t(bytes[at + 1]) << 8 | bytes[at + 2];
        // A length below 2 would wrap when the field's own two bytes are subtracted. Either fault
        // ends the run, and the segments read before it are still collected.
        if (length < 2 || length - 2 > size - at - 3) {
            break;
        }
        segments.push_back({marker, bytes + at + 3, length - 2});
        // For FE 00 05 and three bytes of text, the length is 5, the payload 3, and `at` moves on
        // by 6.
        at += 3 + length - 2;
    }
    CollectJpegMetadata(segments, metadata, warnings);
}

// The blobs are not checked again here beyond their size, so their contents go out as given.
std::vector<OwnedJpegSegment> JpegSegmentsFor(const ImageMetadata& metadata, std::vector<std::string>& warnings)
{
    std::vector<OwnedJpegSegment> segments;
    if (metadata.density.Present()) {
        int unit = 0;
        unsigned x = 0;
        unsigned y = 0;
        if (JfifFromDensity(metadata.density, unit, x, y)) {
            // These are the 14 bytes CollectJpegMetadata expects: identifier with NUL, version
            // 1.1, unit, both densities high byte first, and a thumbnail of 0 x 0.
            segments.push_back({kApp0, {'J', 'F', 'I', 'F', 0, 1, 1, static_cast<unsigned char>(unit),
                                        static_cast<unsigned char>(x >> 8), static_cast<unsigned char>(x),
                                        static_cast<unsigned char>(y >> 8), static_cast<unsigned char>(y), 0, 0}});
        } else {
            warnings.push_back("resolution of " + std::to_string(metadata.density.x) + " x " +
                               std::to_string(metadata.density.y) + " does not fit in a JPEG file; dropped");
        }
    }
    if (!metadata.exif.empty()) {
        // EXIF must fit in one segment, which leaves 65533 - 6 = 65527 bytes for the block.
        if (metadata.exif.size() > kMaxSegmentPayload - kExifIdSize) {
            warnings.push_back("EXIF data of " + std::to_string(metadata.exif.size()) +
                               " bytes does not fit in a JPEG file; dropped");
        } else {
            OwnedJpegSegment segment{kApp1, std::vector<unsigned char>(kExifId, kExifId + kExifIdSize)};
            segment.data.insert(segment.data.end(), metadata.exif.begin(), metadata.exif.end());
            segments.push_back(std::move(segment));
        }
    }
    if (!metadata.xmp.empty()) {
        if (metadata.xmp.size() > kMaxSegmentPayload - kXmpIdSize) {
            warnings.push_back("XMP of " + std::to_string(metadata.xmp.size()) +
                               " bytes does not fit in a JPEG file; dropped");
        } else {
            OwnedJpegSegment segment{kApp1, std::vector<unsigned char>(kXmpId, kXmpId + kXmpIdSize)};
            segment.data.insert(segment.data.end(), metadata.xmp.begin(), metadata.xmp.end());
            segments.push_back(std::move(segment));
        }
    }
    if (!metadata.icc.empty()) {
        const std::size_t pieceSize = kMaxSegmentPayload - kIccHeaderSize;
        // Rounds up: a piece holds 65533 - 14 = 65519 bytes, so a profile of 65520 bytes takes two
        // pieces, the second with one byte.
        const std::size_t count = (metadata.icc.size() + pieceSize - 1) / pieceSize;
        if (count > kMaxIccPieces) {
            warnings.push_back("ICC profile of " + std::to_string(metadata.icc.size()) +
                               " bytes does not fit in a JPEG file; dropped");
        } else {
            for (std::size_t piece = 0; piece < count; ++piece) {
                OwnedJpegSegment segment{kApp2, std::vector<unsigned char>(kIccId, kIccId + kIccIdSize)};
                // Numbers start at 1, as CollectIcc requires. Neither cast loses anything, since
                // count is at most 255 here.
                segment.data.push_back(static_cast<unsigned char>(piece + 1));
                segment.data.push_back(static_cast<unsigned char>(count));
                const auto begin = metadata.icc.begin() + static_cast<std::ptrdiff_t>(piece * pieceSize);
                const std::size_t left = metadata.icc.size() - piece * pieceSize;
                segment.data.insert(segment.data.end(), begin,
                                    begin + static_cast<std::ptrdiff_t>(left < pieceSize ? left : pieceSize));
                segments.push_back(std::move(segment));
            }
        }
    }
    // The pieces go out in order and unnumbered, ready to be joined again on reading; an empty
    // block writes no segment.
    const std::size_t resourcePiece = kMaxSegmentPayload - kPhotoshopIdSize;
    for (std::size_t at = 0; at < metadata.iptc.size(); at += resourcePiece) {
        OwnedJpegSegment segment{kApp13, std::vector<unsigned char>(kPhotoshopId, kPhotoshopId + kPhotoshopIdSize)};
        const auto begin = metadata.iptc.begin() + static_cast<std::ptrdiff_t>(at);
        const std::size_t left = metadata.iptc.size() - at;
        segment.data.insert(segment.data.end(), begin,
                            begin + static_cast<std::ptrdiff_t>(left < resourcePiece ? left : resourcePiece));
        segments.push_back(std::move(segment));
    }
    // The list of names alone cannot say whether something was dropped: a
    // keyword may be empty.
    std::string droppedTexts;
    bool textDropped = false;
    std::size_t comments = 0;
    bool commentsBeyondLimit = false;
    for (const TextEntry& text : metadata.texts) {
        // An international entry named "Comment" is treated as other text and dropped, not written
        // as COM.
        const bool comment = text.keyword == "Comment" && !text.international;
        if (comment && text.text.size() <= kMaxSegmentPayload && text.text.find('\0') == std::string::npos) {
            // Only comments that could be written count towards the limit; an oversized one before
            // them uses up no place.
            if (comments == kMaxTextEntries) {
                commentsBeyondLimit = true;
                continue;
            }
            segments.push_back({kCom, std::vector<unsigned char>(text.text.begin(), text.text.end())});
            ++comments;
        } else if (comment) {
            warnings.push_back("a comment of " + std::to_string(text.text.size()) +
                               " bytes (or one holding a NUL byte) does not fit in a JPEG file; dropped");
        } else {
            // An empty keyword is shown as '' so that the warning still has an entry for it.
            droppedTexts += (textDropped ? ", " : "") + (text.keyword.empty() ? "''" : text.keyword);
            textDropped = true;
        }
    }
    if (textDropped) {
        warnings.push_back("text (" + droppedTexts + ") dropped: a JPEG file keeps only comments");
    }
    if (commentsBeyondLimit) {
        warnings.push_back("comments beyond the first " + std::to_string(kMaxTextEntries) + " dropped");
    }
    return segments;
}
