// PNG encoding: libpng writes the signature and the header and frames the
// chunks; the metadata chunks come from PngMetadata.h; the image data is
// filtered here as libpng filters it and compressed by libdeflate (at level
// 6 about six times as fast as zlib's level 6, for under 1 % more bytes).
// libpng cannot take another compressor, so the image data reaches it as
// finished IDAT chunks.
//
// As in PngReader.cpp, the setjmp frame (EncodePng) and the callbacks hold
// only plain data; the buffers are made and freed by WritePng around it.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Codecs.h"
#include "ImageMemory.h"
#include "PngMetadata.h"
#include "PngRowFilter.h"
#include "RowConversion.h"

namespace {

constexpr int kCompressionLevel = 6;
// Bytes of image data per IDAT chunk.
constexpr std::size_t kIdatChunkBytes = std::size_t(1) << 18;

struct PngWriteSession {
    std::FILE* file;
    png_structp png;
    png_infop info;
    const SourceImage* source;
    FileLayout layout;
    // The zlib stream of the filtered rows.
    const unsigned char* imageData;
    std::size_t imageDataBytes;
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
    static const png_byte kIdat[5] = {'I', 'D', 'A', 'T', '\0'};
    static const png_byte kIend[5] = {'I', 'E', 'N', 'D', '\0'};
    for (std::size_t at = 0; at < session->imageDataBytes; at += kIdatChunkBytes) {
        png_write_chunk(png, kIdat, session->imageData + at, std::min(kIdatChunkBytes, session->imageDataBytes - at));
    }
    png_write_chunk(png, kIend, nullptr, 0);
    return true;
}

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The image's rows in the file's layout, filtered and compressed into one
// zlib stream: `data` holds `bytes` of it. False with the reason otherwise.
bool CompressImageData(const SourceImage& source, FileLayout layout, std::unique_ptr<unsigned char, FreeDeleter>& data,
                       std::size_t& bytes, std::string& reason)
{
    const unsigned bpp = BytesPerFilePixel(layout);
    const std::size_t rowBytes = static_cast<std::size_t>(source.width) * bpp;
    const std::size_t filteredBytes = (rowBytes + 1) * source.height;
    // Gray and RGB rows are the file's rows already.
    const bool direct = !source.alpha && (source.format == IF_GRAY8 || source.format == IF_RGB24);
    std::vector<unsigned char> converted;
    PngFilterScratch scratch;
    ImageBlock filtered;
    if (!ResizeBuffer(converted, direct ? 0 : 2 * rowBytes, reason) || !scratch.Reset(rowBytes) ||
        !filtered.Reset(filteredBytes)) {
        reason = "out of memory";
        return false;
    }
    const unsigned char* previous = nullptr;
    for (unsigned y = 0; y < source.height; ++y) {
        const unsigned char* pixels = source.pixels + y * source.stride;
        const unsigned char* row = pixels;
        if (!direct) {
            unsigned char* target = converted.data() + (y % 2) * rowBytes;
            if (source.alpha) {
                ConvertRowWithAlpha(pixels, source.format, source.alpha + y * source.alphaStride, source.width, layout,
                                    target);
            } else {
                ConvertRow(pixels, source.format, source.width, layout, target);
            }
            row = target;
        }
        FilterPngRow(row, previous, rowBytes, bpp, scratch, filtered.data() + y * (rowBytes + 1));
        previous = row;
    }
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kCompressionLevel));
    if (!compressor) {
        reason = "out of memory";
        return false;
    }
    // Room for the worst case; only the pages the stream fills are ever
    // touched.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filteredBytes);
    data.reset(static_cast<unsigned char*>(std::malloc(bound)));
    if (!data) {
        reason = "out of memory";
        return false;
    }
    bytes = libdeflate_zlib_compress(compressor.get(), filtered.data(), filteredBytes, data.get(), bound);
    if (bytes == 0) {
        reason = "PNG encoder: the image data could not be compressed";
        return false;
    }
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
    std::unique_ptr<unsigned char, FreeDeleter> imageData;
    std::size_t imageDataBytes = 0;
    if (!CompressImageData(source, layout, imageData, imageDataBytes, reason)) {
        return false;
    }
    PngWriteSession session{};
    session.file = file;
    session.source = &source;
    session.layout = layout;
    session.imageData = imageData.get();
    session.imageDataBytes = imageDataBytes;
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
