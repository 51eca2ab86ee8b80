// PNG chunks to ImageMetadata: iCCP (inflated by us), eXIf, and the text
// chunks, XMP among them.
#include "PngMetadata.h"

#include <cstring>
#include <utility>

#include "PngIccChunk.h"

namespace {

constexpr png_alloc_size_t kMaxPngChunkBytes = 8000000;
constexpr png_uint_32 kMaxPngTextChunks = 64;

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
        TextEntry entry;
        entry.keyword = chunk.key;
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
        return "text chunks beyond the first " + std::to_string(kMaxPngTextChunks) + " dropped";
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
    // inflated, and at most kMaxPngTextChunks of them, so that a small file
    // cannot unpack into gigabytes of text.
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    // libpng stops two short of its cache limit; the profile, kept as an
    // unknown chunk, takes a place too.
    png_set_chunk_cache_max(png, kMaxPngTextChunks + 2);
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
    for (const std::string& libpngWarning : libpngWarnings) {
        std::string warning = DescribeSkippedChunk(libpngWarning, metadata);
        if (!warning.empty()) {
            warnings.push_back(std::move(warning));
        }
    }
    DropDamagedMetadata(metadata, warnings);
}
