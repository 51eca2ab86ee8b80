// ImageMetadata to PNG chunks. Chunk layouts:
//   iCCP  name NUL method(0) zlib(profile)
//   eXIf  the TIFF block
//   pHYs  pixels per unit across, down (4 bytes each), unit (1 byte)
//   tEXt  keyword NUL text
//   zTXt  keyword NUL method(0) zlib(text)
//   iTXt  keyword NUL compressed(0|1) method(0) language NUL translated NUL text or zlib(text)
#include <zlib.h>

#include <new>

#include "MetadataTexts.h"
#include "PhotoshopResources.h"
#include "PixelDensity.h"
#include "PngMetadata.h"

namespace {

// Copies the characters only, without a terminating NUL. Callers push the separators themselves,
// since the last field of a chunk carries none.
void Append(std::vector<unsigned char>& data, const std::string& text)
{
    data.insert(data.end(), text.begin(), text.end());
}

// Appends the zlib stream of `bytes` behind whatever `data` already holds, so a chunk's plain
// prefix must be in place first. `bytes` must not point into `data`, because the resize may move
// its storage. Empty input still adds a short, valid stream.
void AppendCompressed(std::vector<unsigned char>& data, const unsigned char* bytes, std::size_t size)
{
    // The worst-case size, reserved up front so that one call suffices. compress2 then replaces
    // packedSize with the number of bytes it wrote, and the second resize cuts off the rest.
    uLongf packedSize = compressBound(static_cast<uLong>(size));
    const std::size_t at = data.size();
    data.resize(at + packedSize);
    if (compress2(data.data() + at, &packedSize, bytes, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::bad_alloc();  // with a large enough buffer, zlib fails only for memory
    }
    data.resize(at + packedSize);
}

// Takes the four letters without the NUL and leaves the data empty for the caller to fill.
PngChunk Chunk(const char* type)
{
    PngChunk chunk{};
    for (int i = 0; i < 4; ++i) {
        chunk.type[i] = type[i];
    }
    return chunk;
}

// A PNG profile describes the image's own colour space: gray for a gray
// image, RGB for a colour one.
std::string IccProblem(const std::vector<unsigned char>& icc, bool gray)
{
    // Bytes 16 to 19 of an ICC header hold the colour space signature, padded with spaces to four
    // characters, hence "RGB " below. The profile must be at least 20 bytes long.
    const std::string space(icc.begin() + 16, icc.begin() + 20);
    if (space == (gray ? "GRAY" : "RGB ")) {
        return std::string();
    }
    return std::string("a ") + (gray ? "gray" : "colour") + " PNG image cannot carry a profile for the colour space " +
           Quoted(space);
}

PngChunk IccpChunk(const std::vector<unsigned char>& icc)
{
    PngChunk chunk = Chunk("iCCP");
    // The length is given because a plain literal would end at its first NUL: 11 characters of
    // name, the NUL that ends it and method 0 make 13 bytes.
    Append(chunk.data, std::string("ICC profile\0\0", 13));
    AppendCompressed(chunk.data, icc.data(), icc.size());
    return chunk;
}

// PNG stores integers with the highest byte first. 2835, which is 0x0B13, is appended as 00 00 0B
// 13.
void AppendBigEndian32(std::vector<unsigned char>& data, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        data.push_back(static_cast<unsigned char>(value >> shift));
    }
}

// The reason `entry` cannot be written as it came, or an empty string.
std::string TextProblem(const TextEntry& entry)
{
    std::string problem = CheckPngKeyword(entry.keyword);
    if (!problem.empty()) {
        return "its keyword is invalid (" + problem + ")";
    }
    const std::string& language = entry.language;
    const std::string& translated = entry.translatedKeyword;
    // A NUL separates the fields, so one inside the language or the translated keyword would shift
    // all that follows, and PNG text may not contain one either. The keyword has been judged by
    // CheckPngKeyword above.
    if (entry.text.find('\0') != std::string::npos || language.find('\0') != std::string::npos ||
        translated.find('\0') != std::string::npos) {
        return "it holds a NUL byte";
    }
    return std::string();
}

// Lays out the entry without checking it; entries from a file go through TextProblem first. An
// uncompressed "Title" with the text "Hi" gives 5 + 1 + 2 = 8 bytes of tEXt.
PngChunk TextChunk(const TextEntry& entry)
{
    const unsigned char* text = reinterpret_cast<const unsigned char*>(entry.text.data());
    // International wins over compressed: an iTXt chunk states compression in a flag of its own,
    // while the other two differ by chunk type.
    PngChunk chunk = Chunk(entry.international ? "iTXt" : entry.compressed ? "zTXt" : "tEXt");
    Append(chunk.data, entry.keyword);
    chunk.data.push_back(0);
    if (entry.international) {
        // The compression flag, then the method byte, which is present even when the text is
        // stored plain.
        chunk.data.push_back(entry.compressed ? 1 : 0);
        chunk.data.push_back(0);
        Append(chunk.data, entry.language);
        chunk.data.push_back(0);
        Append(chunk.data, entry.translatedKeyword);
        chunk.data.push_back(0);
    } else if (entry.compressed) {
        // zTXt has no flag, only the method byte.
        chunk.data.push_back(0);
    }
    if (entry.compressed) {
        AppendCompressed(chunk.data, text, entry.text.size());
    } else {
        chunk.data.insert(chunk.data.end(), text, text + entry.text.size());
    }
    return chunk;
}

}  // namespace

// Builds the chunks in the order they will be written. Either pointer may be null. Metadata that
// cannot be stored is left out with a line added to `warnings`; it never makes the call fail.
std::vector<PngChunk> PngMetadataChunks(const ImageMetadata* metadata, const std::vector<ImageText>* text, bool gray,
                                        std::vector<std::string>& warnings)
{
    std::vector<PngChunk> chunks;
    // Room for the caller's texts is set aside first, so a file rich in metadata texts cannot
    // crowd them out.
    const std::size_t ownTexts = text ? text->size() : 0;
    if (metadata) {
        if (!metadata->icc.empty()) {
            const std::string problem = IccProblem(metadata->icc, gray);
            if (problem.empty()) {
                chunks.push_back(IccpChunk(metadata->icc));
            } else {
                warnings.push_back("ICC profile dropped: " + problem);
            }
        }
        if (!metadata->exif.empty()) {
            chunks.push_back(Chunk("eXIf"));
            chunks.back().data = metadata->exif;
        }
        if (metadata->density.Present()) {
            std::uint32_t x = 0;
            std::uint32_t y = 0;
            int unit = 0;
            // The conversion can fail, in which case no pHYs chunk is added and the image goes out
            // without a resolution. Otherwise the data is 4 + 4 + 1 = 9 bytes.
            if (PhysFromDensity(metadata->density, x, y, unit)) {
                chunks.push_back(Chunk("pHYs"));
                AppendBigEndian32(chunks.back().data, x);
                AppendBigEndian32(chunks.back().data, y);
                chunks.back().data.push_back(static_cast<unsigned char>(unit));
            } else {
                warnings.push_back("resolution of " + std::to_string(metadata->density.x) + " x " +
                                   std::to_string(metadata->density.y) + " does not fit in a PNG file; dropped");
            }
        }
        if (!metadata->iptc.empty()) {
            // Where other programs write and look for IPTC in a PNG.
            TextEntry iptc;
            iptc.keyword = kIptcProfileKeyword;
            iptc.compressed = true;
            iptc.text = EncodeRawProfile("IPTC profile", metadata->iptc);
            chunks.push_back(TextChunk(iptc));
        }
        if (!metadata->xmp.empty()) {
            TextEntry xmp;
            xmp.keyword = "XML:com.adobe.xmp";
            // XMP goes into iTXt because that chunk holds UTF-8, whereas tEXt and zTXt are defined
            // as Latin-1.
            xmp.international = true;
            xmp.text = metadata->xmp;
            chunks.push_back(TextChunk(xmp));
        }
        std::size_t written = 0;
        for (const TextEntry& entry : metadata->texts) {
            const std::string problem = TextProblem(entry);
            if (!problem.empty()) {
                warnings.push_back("text " + Quoted(entry.keyword) + " dropped: " + problem);
            } else if (written + ownTexts < kMaxTextEntries) {
                chunks.push_back(TextChunk(entry));
                ++written;
            } else {
                warnings.push_back("text entries beyond the first " + std::to_string(kMaxTextEntries) + " dropped");
                // One warning covers all the remaining entries, which are not examined any
                // further.
                break;
            }
        }
    }
    if (text) {
        // These are written after the metadata's texts and unconditionally: no TextProblem check
        // and no limit applies here, so keys must already be valid PNG keywords.
        for (const ImageText& entry : *text) {
            TextEntry plain;
            plain.keyword = entry.key;
            plain.text = entry.value;
            chunks.push_back(TextChunk(plain));
        }
    }
    return chunks;
}
