// JPEG encoding through libjpeg-turbo, baseline with the library's default
// 4:2:0 chroma subsampling.
//
// As in JpegReader.cpp, the setjmp frames hold only plain data; the row
// buffer is allocated by WriteJpeg before and freed after.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "Codecs.h"
#include "RowConversion.h"

namespace {

struct JpegWriteSession {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    const SourceImage* source;
    FileLayout layout;
    unsigned char* row;
    char message[JMSG_LENGTH_MAX + 64];
};

void OnJpegError(j_common_ptr cinfo)
{
    // cinfo is the session's first member.
    auto* session = reinterpret_cast<JpegWriteSession*>(cinfo);
    if (cinfo->err->msg_code == JERR_FILE_WRITE) {
        // fwrite failed just before; its errno says more than "out of disk
        // space?".
        std::snprintf(session->message, sizeof session->message, "write error: %s", std::strerror(errno));
    } else {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        std::snprintf(session->message, sizeof session->message, "JPEG encoder: %s", text);
    }
    std::longjmp(session->jump, 1);
}

void OnJpegMessage(j_common_ptr, int)
{
    // The encoder only warns about its own input, which is checked already.
}

bool CreateJpegCompress(JpegWriteSession* session)
{
    if (setjmp(session->jump)) {
        return false;
    }
    jpeg_create_compress(&session->cinfo);
    return true;
}

bool EncodeJpeg(JpegWriteSession* session, std::FILE* file, int quality)
{
    if (setjmp(session->jump)) {
        return false;
    }
    j_compress_ptr cinfo = &session->cinfo;
    const SourceImage* source = session->source;
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = source->width;
    cinfo->image_height = source->height;
    const bool gray = session->layout == FileLayout::Gray;
    cinfo->input_components = gray ? 1 : 3;
    cinfo->in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    JSAMPROW row = session->row;
    while (cinfo->next_scanline < cinfo->image_height) {
        ConvertRow(source->pixels + cinfo->next_scanline * source->stride, source->format, source->width,
                   session->layout, row);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

struct JpegWriteGuard {
    JpegWriteSession& session;
    ~JpegWriteGuard() { jpeg_destroy_compress(&session.cinfo); }
};

}  // namespace

bool WriteJpeg(std::FILE* file, const SourceImage& source, int quality, std::string& reason)
{
    if (source.width > JPEG_MAX_DIMENSION || source.height > JPEG_MAX_DIMENSION) {
        reason = "JPEG images are at most " + std::to_string(JPEG_MAX_DIMENSION) + " pixels wide and high";
        return false;
    }
    const FileLayout layout = LayoutFor(source.format, false);
    std::vector<unsigned char> row;
    if (!ResizeBuffer(row, static_cast<std::size_t>(source.width) * BytesPerFilePixel(layout), reason)) {
        return false;
    }
    JpegWriteSession session{};
    session.cinfo.err = jpeg_std_error(&session.errors);
    session.errors.error_exit = OnJpegError;
    session.errors.emit_message = OnJpegMessage;
    session.source = &source;
    session.layout = layout;
    session.row = row.data();
    if (!CreateJpegCompress(&session)) {
        reason = session.message;
        return false;
    }
    JpegWriteGuard guard{session};
    if (!EncodeJpeg(&session, file, quality)) {
        reason = session.message;
        return false;
    }
    return true;
}
