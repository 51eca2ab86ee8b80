// PNG encoding: libpng writes the signature and the header and frames the
// chunks; the metadata chunks come from PngMetadata.h; the image data
// (PngImageData.h) is filtered as libpng filters it and compressed by
// libdeflate (at level 6 about six times as fast as zlib's level 6, for
// under 1 % more bytes). libpng cannot take another compressor, so the image
// data reaches it as finished IDAT chunks.
//
// As in PngReader.cpp, the setjmp frame (EncodePng) and the callbacks hold
// only plain data; the buffers are made and freed by WritePng around it.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Codecs.h"
#include "PngImageData.h"
#include "PngMetadata.h"
#include "RowConversion.h"

namespace {

// Bytes of image data per IDAT chunk, and of filtered rows compressed at a
// time.
constexpr std::size_t kIdatChunkBytes = std::size_t(1) << 18;
constexpr std::size_t kStripBytes = std::size_t(12) << 20;

struct PngWriteSession {
    std::FILE* file;
    png_structp png;
    png_infop info;
    const SourceImage* source;
    FileLayout layout;
    PngImageData* imageData;
    // The metadata chunks to write, prepared by WritePng.
    const PngChunk* chunks;
    std::size_t chunkCount;
    char message[256];
};

void OnPngError(png_structp png, png_const_charp text)
{
    auto* session = static_cast<PngWriteSession*>(png_get_error_ptr(png));
    std::snprintf(session->message, sizeof session->message, "PNG encoder: %s", text ? text : "unknown error");
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp)
{
    // libpng checks no chunk of ours: the metadata chunks are written raw.
}

void WriteToFile(png_structp png, png_bytep data, png_size_t length)
{
    auto* session = static_cast<PngWriteSession*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, session->file) != length) {
        std::snprintf(session->message, sizeof session->message, "write error: %s", std::strerror(errno));
        png_longjmp(png, 1);
    }
}

void FlushFile(png_structp)
{
    // The caller flushes and syncs once the whole file is written.
}

int ColorTypeFor(FileLayout layout)
{
    switch (layout) {
    case FileLayout::Gray:
        return PNG_COLOR_TYPE_GRAY;
    case FileLayout::Rgb:
        return PNG_COLOR_TYPE_RGB;
    case FileLayout::Rgba:
        return PNG_COLOR_TYPE_RGB_ALPHA;
    case FileLayout::GrayAlpha:
        return PNG_COLOR_TYPE_GRAY_ALPHA;
    }
    return PNG_COLOR_TYPE_RGB;
}

bool WriteIdat(void* png, const unsigned char* bytes, std::size_t count)
{
    static const png_byte kIdat[5] = {'I', 'D', 'A', 'T', '\0'};
    png_write_chunk(static_cast<png_structp>(png), kIdat, bytes, count);
    return true;
}

bool EncodePng(PngWriteSession* session)
{
    png_structp png = session->png;
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    const SourceImage* source = session->source;
    png_set_write_fn(png, session, WriteToFile, FlushFile);
    png_set_IHDR(png, session->info, source->width, source->height, 8, ColorTypeFor(session->layout),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, session->info);
    // Right after IHDR: every metadata chunk belongs before the image data.
    for (std::size_t i = 0; i < session->chunkCount; ++i) {
        const PngChunk& chunk = session->chunks[i];
        png_write_chunk(png, reinterpret_cast<png_const_bytep>(chunk.type), chunk.data.data(), chunk.data.size());
    }
    if (!session->imageData->Encode(WriteIdat, png)) {
        std::snprintf(session->message, sizeof session->message, "%s", session->imageData->Failure());
        return false;
    }
    static const png_byte kIend[5] = {'I', 'E', 'N', 'D', '\0'};
    png_write_chunk(png, kIend, nullptr, 0);
    return true;
}

struct PngWriteGuard {
    PngWriteSession& session;
    ~PngWriteGuard() { png_destroy_write_struct(&session.png, &session.info); }
};

}  // namespace

bool WritePng(std::FILE* file, const SourceImage& source, const ImageMetadata* metadata,
              const std::vector<ImageText>* text, std::vector<std::string>& warnings, std::string& reason)
{
    const FileLayout layout = source.alpha ? LayoutWithAlpha(source.format) : LayoutFor(source.format, true);
    PngImageData imageData;
    if (!imageData.Prepare(source, layout, kIdatChunkBytes, kStripBytes, reason)) {
        return false;
    }
    PngWriteSession session{};
    session.file = file;
    session.source = &source;
    session.layout = layout;
    session.imageData = &imageData;
    const bool gray = layout == FileLayout::Gray || layout == FileLayout::GrayAlpha;
    const std::vector<PngChunk> chunks = PngMetadataChunks(metadata, text, gray, warnings);
    session.chunks = chunks.data();
    session.chunkCount = chunks.size();
    session.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &session, OnPngError, OnPngWarning);
    if (!session.png) {
        reason = "out of memory";
        return false;
    }
    PngWriteGuard guard{session};
    session.info = png_create_info_struct(session.png);
    if (!session.info) {
        reason = "out of memory";
        return false;
    }
    if (!EncodePng(&session)) {
        reason = session.message;
        return false;
    }
    return true;
}
