// PNG decoding through libpng.
//
// libpng reports fatal errors by longjmp. The functions that call setjmp
// (ReadPngInfo, PreparePngOutput, ReadPngRows) and the callbacks libpng runs
// inside them hold only plain data; everything with a destructor (the pixel
// vector, the strings) lives in ReadPng, above those frames, and the session
// is destroyed there whichever way they return.
#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Codecs.h"
#include "PngIccChunk.h"

namespace {

constexpr int kMaxKeptWarnings = 8;
constexpr png_alloc_size_t kMaxPngChunkBytes = 8000000;
constexpr png_uint_32 kMaxPngTextChunks = 64;

struct PngReadSession {
    std::FILE* file;
    png_structp png;
    png_infop info;
    png_infop endInfo;
    png_uint_32 width;
    png_uint_32 height;
    int channels;
    int passes;
    int fileColorType;  // before the transformations
    char message[256];
    // libpng's warnings about the ancillary chunks it skipped.
    int warningCount;
    char warnings[kMaxKeptWarnings][160];
};

void SetMessage(PngReadSession* session, const char* prefix, const char* text)
{
    std::snprintf(session->message, sizeof session->message, "%s%s", prefix, text);
}

void OnPngError(png_structp png, png_const_charp text)
{
    auto* session = static_cast<PngReadSession*>(png_get_error_ptr(png));
    SetMessage(session, "damaged PNG data: ", text ? text : "unknown error");
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp text)
{
    // Warnings concern ancillary chunks that libpng skips; the image is
    // intact, but the metadata may have lost a part.
    auto* session = static_cast<PngReadSession*>(png_get_error_ptr(png));
    if (session->warningCount < kMaxKeptWarnings) {
        std::snprintf(session->warnings[session->warningCount++], sizeof session->warnings[0], "%s",
                      text ? text : "unknown problem");
    }
}

void ReadFromFile(png_structp png, png_bytep data, png_size_t length)
{
    auto* session = static_cast<PngReadSession*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, session->file) != length) {
        SetMessage(session, std::ferror(session->file) ? "read error" : "truncated PNG data", "");
        png_longjmp(png, 1);
    }
}

bool ReadPngInfo(PngReadSession* session)
{
    if (setjmp(png_jmpbuf(session->png))) {
        return false;
    }
    // Sizes are judged by CheckImageSize, which gives its own message.
    png_set_user_limits(session->png, 0x7fffffff, 0x7fffffff);
    // Text and other kept chunks: each at most kMaxPngChunkBytes once
    // inflated, and at most kMaxPngTextChunks of them, so that a small file
    // cannot unpack into gigabytes of text.
    png_set_chunk_malloc_max(session->png, kMaxPngChunkBytes);
    // libpng stops two short of its cache limit; the profile, kept as an
    // unknown chunk, takes a place too.
    png_set_chunk_cache_max(session->png, kMaxPngTextChunks + 2);
    // The profile comes to us as the raw chunk, see PngIccChunk.h.
    static const png_byte kIccp[] = {'i', 'C', 'C', 'P', '\0'};
    png_set_keep_unknown_chunks(session->png, PNG_HANDLE_CHUNK_ALWAYS, kIccp, 1);
    png_set_read_fn(session->png, session, ReadFromFile);
    png_read_info(session->png, session->info);
    session->width = png_get_image_width(session->png, session->info);
    session->height = png_get_image_height(session->png, session->info);
    return true;
}

// Asks libpng for 8-bit gray, RGB or BGRA, whatever the file holds. Gray
// with alpha becomes BGRA too, so that no transparency is lost.
bool PreparePngOutput(PngReadSession* session)
{
    png_structp png = session->png;
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    const int colorType = png_get_color_type(png, session->info);
    session->fileColorType = colorType;
    if (png_get_bit_depth(png, session->info) == 16) {
        png_set_scale_16(png);
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    const bool hasTransparency = png_get_valid(png, session->info, PNG_INFO_tRNS) != 0;
    if (hasTransparency) {
        png_set_tRNS_to_alpha(png);
    }
    if ((colorType & PNG_COLOR_MASK_ALPHA) || hasTransparency) {
        if (!(colorType & PNG_COLOR_MASK_COLOR)) {
            png_set_gray_to_rgb(png);
        }
        png_set_bgr(png);
    }
    session->passes = png_set_interlace_handling(png);
    png_read_update_info(png, session->info);
    session->channels = png_get_channels(png, session->info);
    if (png_get_bit_depth(png, session->info) != 8 ||
        (session->channels != 1 && session->channels != 3 && session->channels != 4)) {
        png_error(png, "unexpected sample layout");
    }
    return true;
}

// Fills `pixels` (height rows of `stride` bytes) and reads on to the end of
// the file, so that a file cut short after its image data is refused too.
bool ReadPngRows(PngReadSession* session, unsigned char* pixels, std::size_t stride)
{
    png_structp png = session->png;
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    // An interlaced image arrives in several passes over all rows, each
    // adding pixels to what the earlier ones left in the row.
    for (int pass = 0; pass < session->passes; ++pass) {
        for (png_uint_32 y = 0; y < session->height; ++y) {
            png_read_row(png, pixels + y * stride, nullptr);
        }
    }
    png_read_end(png, session->endInfo);
    return true;
}

// Deflate codes a run of 258 bytes in two bits at best (a one-bit length
// code and a one-bit distance code), so no compressed byte inflates to more
// than 1032; the zlib header and checksum, the chunk framing and whatever
// else follows the image data add bytes that inflate to nothing.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Bytes the file's image data inflates to, from IHDR: every row of every
// interlace pass with pixels in it is a filter-type byte and the row's
// packed samples at the file's bit depth.
std::uint64_t InflatedDataBytes(png_structp png, png_infop info)
{
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const std::uint64_t bitsPerPixel = std::uint64_t(png_get_bit_depth(png, info)) * png_get_channels(png, info);
    const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    std::uint64_t bytes = 0;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const std::uint64_t columns = interlaced ? PNG_PASS_COLS(width, pass) : width;
        const std::uint64_t rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        if (columns != 0 && rows != 0) {
            bytes += rows * (1 + (columns * bitsPerPixel + 7) / 8);
        }
    }
    return bytes;
}

// The reason a header is refused whose image data cannot fit in the `left`
// bytes after it, or an empty string.
std::string CheckPngDataFits(const PngReadSession& session, std::uint64_t left)
{
    const std::uint64_t needed = InflatedDataBytes(session.png, session.info);
    if ((needed + kMaxInflateRatio - 1) / kMaxInflateRatio <= left) {
        return std::string();
    }
    return "truncated PNG data: the header claims " + std::to_string(session.width) + " x " +
           std::to_string(session.height) + " pixels (" + std::to_string(needed) + " bytes of image data), the " +
           std::to_string(left) + " bytes after it inflate to at most " + std::to_string(left * kMaxInflateRatio);
}

ImageFormat FormatForChannels(int channels)
{
    switch (channels) {
    case 1:
        return IF_GRAY8;
    case 3:
        return IF_RGB24;
    default:
        return IF_BGRX32;
    }
}

// The chunks of one info structure (the one before the image data or the
// one after it). Getters only: libpng raises no errors here.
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

// Walks the chunk headers and refuses a chunk that claims more bytes than
// the file holds: libpng allocates a text chunk's claimed length before it
// reads it, so without this a few bytes could reserve gigabytes. Leaves the
// stream at the start.
bool CheckChunkLengths(std::FILE* file, std::string& reason)
{
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0 || std::fseek(file, 8, SEEK_SET) != 0) {
        reason = "read error";
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t at = 8;
    unsigned char header[8];
    while (std::fread(header, 1, sizeof header, file) == sizeof header) {
        const std::uint64_t length =
            std::uint64_t(header[0]) << 24 | std::uint64_t(header[1]) << 16 | std::uint64_t(header[2]) << 8 | header[3];
        if (length > size || at + 12 + length > size) {
            reason = "truncated PNG data";
            return false;
        }
        if (std::memcmp(header + 4, "IEND", 4) == 0) {
            break;
        }
        at += 12 + length;
        if (::fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0) {
            reason = "read error";
            return false;
        }
    }
    // A short header is left to libpng, which names it.
    if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) {
        reason = "read error";
        return false;
    }
    return true;
}

// Owns the libpng structures for the length of ReadPng.
struct PngReadGuard {
    PngReadSession& session;
    ~PngReadGuard() { png_destroy_read_struct(&session.png, &session.info, &session.endInfo); }
};

}  // namespace

bool ReadPng(std::FILE* file, DecodedImage& image, std::string& reason)
{
    if (!CheckChunkLengths(file, reason)) {
        return false;
    }
    PngReadSession session{};
    session.file = file;
    session.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, OnPngError, OnPngWarning);
    if (!session.png) {
        reason = "out of memory";
        return false;
    }
    PngReadGuard guard{session};
    session.info = png_create_info_struct(session.png);
    session.endInfo = png_create_info_struct(session.png);
    if (!session.info || !session.endInfo) {
        reason = "out of memory";
        return false;
    }
    if (!ReadPngInfo(&session)) {
        reason = session.message;
        return false;
    }
    reason = CheckImageSize(session.width, session.height);
    if (!reason.empty()) {
        return false;
    }
    // A short file is refused before anything is allocated. libpng has read
    // up to the first image data.
    reason = CheckPngDataFits(session, BytesLeft(file));
    if (!reason.empty()) {
        return false;
    }
    if (!PreparePngOutput(&session)) {
        reason = session.message;
        return false;
    }
    // Within the limits: width x 4 and the total fit easily in size_t.
    const std::size_t stride = static_cast<std::size_t>(session.width) * session.channels;
    std::vector<unsigned char> pixels;
    if (!ResizeBuffer(pixels, stride * session.height, reason)) {
        return false;
    }
    if (!ReadPngRows(&session, pixels.data(), stride)) {
        reason = session.message;
        return false;
    }
    ImageMetadata metadata;
    std::vector<std::string> warnings;
    CollectChunks(session.png, session.info, metadata, warnings);
    CollectChunks(session.png, session.endInfo, metadata, warnings);
    for (int i = 0; i < session.warningCount; ++i) {
        std::string warning = DescribeSkippedChunk(session.warnings[i], metadata);
        if (!warning.empty()) {
            warnings.push_back(std::move(warning));
        }
    }
    DropDamagedMetadata(metadata, warnings);
    image.width = session.width;
    image.height = session.height;
    image.stride = static_cast<unsigned>(stride);
    image.format = FormatForChannels(session.channels);
    const int colorType = session.fileColorType;
    image.pixels = std::move(pixels);
    image.metadata = std::move(metadata);
    image.encoding = SourceEncoding();
    image.grayWithAlpha = session.channels == 4 && !(colorType & PNG_COLOR_MASK_COLOR);
    image.warnings = std::move(warnings);
    return true;
}
