// PNG encoding through libpng.
//
// As in PngReader.cpp, the setjmp frame (EncodePng) and the callbacks hold
// only plain data; the row buffer is allocated by WritePng before and freed
// after.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Codecs.h"
#include "PngMetadata.h"
#include "RowConversion.h"

namespace {

struct PngWriteSession {
    std::FILE* file;
    png_structp png;
    png_infop info;
    const SourceImage* source;
    FileLayout layout;
    unsigned char* row;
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
    for (unsigned y = 0; y < source->height; ++y) {
        const unsigned char* pixels = source->pixels + y * source->stride;
        if (source->alpha) {
            ConvertRowWithAlpha(pixels, source->format, source->alpha + y * source->alphaStride, source->width,
                                session->layout, session->row);
        } else {
            ConvertRow(pixels, source->format, source->width, session->layout, session->row);
        }
        png_write_row(png, session->row);
    }
    png_write_end(png, session->info);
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
    std::vector<unsigned char> row;
    if (!ResizeBuffer(row, static_cast<std::size_t>(source.width) * BytesPerFilePixel(layout), reason)) {
        return false;
    }
    PngWriteSession session{};
    session.file = file;
    session.source = &source;
    session.layout = layout;
    session.row = row.data();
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
