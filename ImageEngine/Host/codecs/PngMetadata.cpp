// PNG chunks to ImageMetadata: iCCP (inflated by us), eXIf, pHYs, and the
// text chunks, XMP and IPTC among them.
#include "PngMetadata.h"

#include <cstring>
#include <utility>

#include "MetadataTexts.h"
#include "PhotoshopResources.h"
#include "PixelDensity.h"
#include "PngIccChunk.h"

namespace {

constexpr png_alloc_size_t kMaxPngChunkBytes = 8000000;
// libpng's cache holds the text chunks and the profile (kept as an unknown
// chunk); it is a bound on memory only, with room for the XMP packet, the
// profile and a few spares beyond the texts an image keeps, which are
// counted by LimitTextEntries.
constexpr png_uint_32 kMaxPngCachedChunks = kMaxTextEntries + 8;

// Takes the first text holding IPTC (bare or in a Photoshop resource
// block) as the image's IPTC; true when `keyword` names such a text.
bool CollectIptc(const char* keyword, const std::string& text, ImageMetadata& metadata,
                 std::vector<std::string>& warnings)
{
    const bool iptcText = std::strcmp(keyword, kIptcProfileKeyword) == 0;
    if ((!iptcText && std::strcmp(keyword, kPhotoshopProfileKeyword) != 0) || !metadata.iptc.empty()) {
        return false;
    }
    std::vector<unsigned char> bytes;
    if (!DecodeRawProfile(text, bytes)) {
        warnings.push_back("damaged IPTC dropped (" + Quoted(keyword) + " holds no hexadecimal profile)");
        return true;
    }
    metadata.iptc = !bytes.empty() && bytes[0] == 0x1C ? ResourcesHoldingIptc(bytes.data(), bytes.size()) : bytes;
    return true;
}

// The chunks of one info structure (the one before the image data or the
// one after it).
void CollectChunks(png_structp png, png_infop info, ImageMetadata& metadata, std::vector<std::string>& warnings)
{
    png_unknown_chunkp unknowns = nullptr;
    const int unknownCount = png_get_unknown_chunks(png, info, &unknowns);
    for (int i = 0; i < unknownCount; ++i) {
        if (std::memcmp(unknowns[i].name, "iCCP", 4) != 0 || !metadata.icc.empty()) {
            continue;
        }
        const std::string problem = InflateIccpChunk(unknowns[i].data, unknowns[i].size, metadata.icc);
        if (!problem.empty()) {
            warnings.push_back("damaged ICC profile dropped (" + problem + ")");
        }
    }
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifSize, &exif) && exif && metadata.exif.empty()) {
        metadata.exif.assign(exif, exif + exifSize);
    }
    png_uint_32 densityX = 0;
    png_uint_32 densityY = 0;
    int densityUnit = 0;
    if (png_get_pHYs(png, info, &densityX, &densityY, &densityUnit) && !metadata.density.Present()) {
        metadata.density = DensityFromPhys(densityX, densityY, densityUnit);
    }
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        const png_text& chunk = texts[i];
        const bool international = chunk.compression >= PNG_ITXT_COMPRESSION_NONE;
        const std::size_t length = international ? chunk.itxt_length : chunk.text_length;
        std::string text = chunk.text ? std::string(chunk.text, length) : std::string();
        if (international && std::strcmp(chunk.key, "XML:com.adobe.xmp") == 0) {
            if (metadata.xmp.empty()) {
                metadata.xmp = std::move(text);
            }
            continue;
        }
        if (CollectIptc(chunk.key, text, metadata, warnings)) {
            continue;
        }
        TextEntry entry;
        entry.keyword = chunk.key;
        // A keyword that libpng's writer would refuse or rewrite cannot
        // come back the same from a save.
        const std::string problem = CheckPngKeyword(entry.keyword);
        if (!problem.empty()) {
            warnings.push_back("text " + Quoted(entry.keyword) + " dropped: its keyword is invalid (" + problem + ")");
            continue;
        }
        CutAtNul(text, "the text " + Quoted(entry.keyword), warnings);
        entry.text = std::move(text);
        entry.international = international;
        entry.compressed =
            chunk.compression == PNG_TEXT_COMPRESSION_zTXt || chunk.compression == PNG_ITXT_COMPRESSION_zTXt;
        if (international) {
            entry.language = chunk.lang ? chunk.lang : "";
            entry.translatedKeyword = chunk.lang_key ? chunk.lang_key : "";
        }
        metadata.texts.push_back(std::move(entry));
    }
}

// libpng's warning as a line saying what metadata was lost, or an empty
// string when it concerns no metadata we carry or the chunk was kept after
// all. Its messages about a chunk start with the chunk's name.
std::string DescribeSkippedChunk(const std::string& warning, const ImageMetadata& kept)
{
    if (warning.find("chunk cache") != std::string::npos) {
        return "text chunks beyond the first " + std::to_string(kMaxTextEntries) + " dropped";
    }
    if (warning.compare(0, 4, "iCCP") == 0) {
        return kept.icc.empty() ? "damaged ICC profile dropped (PNG: " + warning + ")" : std::string();
    }
    if (warning.compare(0, 4, "eXIf") == 0) {
        return kept.exif.empty() ? "damaged EXIF data dropped (PNG: " + warning + ")" : std::string();
    }
    for (const char* text : {"iTXt", "tEXt", "zTXt"}) {
        if (warning.compare(0, 4, text) == 0) {
            return "damaged text dropped (PNG: " + warning + ")";
        }
    }
    return std::string();
}

}  // namespace

void PreparePngMetadataReading(png_structp png)
{
    // Text and other kept chunks: each at most kMaxPngChunkBytes once
    // inflated, and a bounded number of them, so that a small file cannot
    // unpack into gigabytes of text.
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    png_set_chunk_cache_max(png, kMaxPngCachedChunks);
    // The profile comes to us as the raw chunk, see PngIccChunk.h.
    static const png_byte kIccp[] = {'i', 'C', 'C', 'P', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kIccp, 1);
}

void CollectPngMetadata(png_structp png, png_infop info, png_infop endInfo,
                        const std::vector<std::string>& libpngWarnings, ImageMetadata& metadata,
                        std::vector<std::string>& warnings)
{
    CollectChunks(png, info, metadata, warnings);
    CollectChunks(png, endInfo, metadata, warnings);
    bool cacheFull = false;
    for (const std::string& libpngWarning : libpngWarnings) {
        std::string warning = DescribeSkippedChunk(libpngWarning, metadata);
        cacheFull = cacheFull || libpngWarning.find("chunk cache") != std::string::npos;
        if (!warning.empty()) {
            warnings.push_back(std::move(warning));
        }
    }
    // A full cache has said that texts were dropped already.
    std::vector<std::string> trimmed;
    LimitTextEntries(metadata.texts, "text chunks", trimmed);
    if (!cacheFull) {
        warnings.insert(warnings.end(), trimmed.begin(), trimmed.end());
    }
    DropDamagedMetadata(metadata, warnings);
}
