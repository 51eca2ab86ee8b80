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
#include "RowConversion.h"

namespace {

struct PngWriteSession {
    std::FILE* file;
    png_structp png;
    png_infop info;
    const SourceImage* source;
    FileLayout layout;
    unsigned char* row;
    // The chunks to write, prepared by WritePng.
    const ImageMetadata* metadata;
    png_textp texts;
    int textCount;
    char message[256];
    // libpng's last warning, and whether it left out the profile.
    char lastWarning[160];
    bool iccDropped;
};

void OnPngError(png_structp png, png_const_charp text)
{
    auto* session = static_cast<PngWriteSession*>(png_get_error_ptr(png));
    std::snprintf(session->message, sizeof session->message, "PNG encoder: %s", text ? text : "unknown error");
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp text)
{
    // libpng warns about profiles it keeps (slightly off, or matching sRGB)
    // as well as about ones it leaves out; EncodePng tells them apart.
    auto* session = static_cast<PngWriteSession*>(png_get_error_ptr(png));
    std::snprintf(session->lastWarning, sizeof session->lastWarning, "%s", text ? text : "unknown problem");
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
    if (const ImageMetadata* metadata = session->metadata) {
        // Benign errors (a profile libpng finds unfit) leave the chunk out
        // with a warning instead of failing the save.
        png_set_benign_errors(png, 1);
        if (!metadata->icc.empty()) {
            png_set_iCCP(png, session->info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, metadata->icc.data(),
                         static_cast<png_uint_32>(metadata->icc.size()));
            session->iccDropped = png_get_valid(png, session->info, PNG_INFO_iCCP) == 0;
        }
        if (!metadata->exif.empty()) {
            png_set_eXIf_1(png, session->info, static_cast<png_uint_32>(metadata->exif.size()),
                           const_cast<png_bytep>(metadata->exif.data()));
        }
    }
    if (session->textCount > 0) {
        png_set_text(png, session->info, session->texts, session->textCount);
    }
    png_write_info(png, session->info);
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

// The text chunks for libpng, pointing into `metadata` and `text`: XMP as
// an iTXt chunk of its own keyword, the file's texts as they came, then the
// caller's entries as tEXt.
std::vector<png_text> TextChunksFor(const ImageMetadata* metadata, const std::vector<ImageText>* text)
{
    static char xmpKeyword[] = "XML:com.adobe.xmp";
    static char none[] = "";
    std::vector<png_text> chunks;
    const auto add = [&chunks](const TextEntry& entry, char* key, const std::string& text) {
        png_text chunk{};
        chunk.key = key;
        chunk.text = const_cast<char*>(text.c_str());
        if (entry.international) {
            chunk.compression = entry.compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
            chunk.itxt_length = text.size();
            chunk.lang = const_cast<char*>(entry.language.c_str());
            chunk.lang_key = const_cast<char*>(entry.translatedKeyword.c_str());
        } else {
            chunk.compression = entry.compressed ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
            chunk.text_length = text.size();
        }
        chunks.push_back(chunk);
    };
    static const TextEntry xmpEntry = [] {
        TextEntry entry;
        entry.international = true;
        return entry;
    }();
    if (metadata && !metadata->xmp.empty()) {
        add(xmpEntry, xmpKeyword, metadata->xmp);
        chunks.back().lang = none;
        chunks.back().lang_key = none;
    }
    if (metadata) {
        for (const TextEntry& entry : metadata->texts) {
            add(entry, const_cast<char*>(entry.keyword.c_str()), entry.text);
        }
    }
    if (text) {
        static const TextEntry plain;
        for (const ImageText& entry : *text) {
            add(plain, const_cast<char*>(entry.key.c_str()), entry.value);
        }
    }
    return chunks;
}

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
    const std::vector<png_text> texts = TextChunksFor(metadata, text);
    session.metadata = metadata;
    session.texts = const_cast<png_textp>(texts.data());
    session.textCount = static_cast<int>(texts.size());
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
    const bool written = EncodePng(&session);
    if (session.iccDropped) {
        warnings.push_back(std::string("ICC profile dropped: a PNG file cannot hold it (") + session.lastWarning + ")");
    }
    if (!written) {
        reason = session.message;
        return false;
    }
    return true;
}
