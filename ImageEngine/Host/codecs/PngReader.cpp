// PNG decoding through libpng.
//
// libpng reports fatal errors by longjmp. The functions that call setjmp
// (ReadPngInfo, PreparePngOutput, ReadPngRows) and the callbacks libpng runs
// inside them hold only plain data; everything with a destructor (the pixel
// vector, the strings) lives in ReadPng, above those frames, and the session
// is destroyed there whichever way they return.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Codecs.h"
#include "PngMetadata.h"

namespace {

constexpr int kMaxKeptWarnings = 8;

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
    bool sixteenBit;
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
    PreparePngMetadataReading(session->png);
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
    session->sixteenBit = png_get_bit_depth(png, session->info) == 16;
    if (session->sixteenBit) {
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

// Owns the libpng structures for the length of ReadPng.
struct PngReadGuard {
    PngReadSession& session;
    ~PngReadGuard() { png_destroy_read_struct(&session.png, &session.info, &session.endInfo); }
};

}  // namespace

bool ReadPng(std::FILE* file, ImageStorage& storage, ImageFileExtras& extras, std::string& reason)
{
    if (!CheckPngChunkLengths(file, reason)) {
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
    reason = CheckPngDataFits(session.width, session.height, png_get_bit_depth(session.png, session.info),
                              png_get_channels(session.png, session.info),
                              png_get_interlace_type(session.png, session.info) == PNG_INTERLACE_ADAM7,
                              BytesLeft(file));
    if (!reason.empty()) {
        return false;
    }
    if (!PreparePngOutput(&session)) {
        reason = session.message;
        return false;
    }
    // Within the limits: width x 4 and the total fit easily in size_t. The
    // rows are decoded straight into the caller's storage.
    const std::size_t stride = static_cast<std::size_t>(session.width) * session.channels;
    unsigned char* pixels = storage.Allocate(session.width, session.height, static_cast<unsigned>(stride),
                                             FormatForChannels(session.channels));
    if (!pixels) {
        reason = "out of memory";
        return false;
    }
    if (!ReadPngRows(&session, pixels, stride)) {
        reason = session.message;
        return false;
    }
    ImageMetadata metadata;
    std::vector<std::string> warnings;
    CollectPngMetadata(session.png, session.info, session.endInfo,
                       std::vector<std::string>(session.warnings, session.warnings + session.warningCount), metadata,
                       warnings);
    const int colorType = session.fileColorType;
    extras.metadata = std::move(metadata);
    extras.encoding = SourceEncoding();
    extras.grayWithAlpha = session.channels == 4 && !(colorType & PNG_COLOR_MASK_COLOR);
    if (session.sixteenBit) {
        warnings.insert(warnings.begin(), ReducedToEightBitsWarning(16));
    }
    extras.warnings = std::move(warnings);
    return true;
}
