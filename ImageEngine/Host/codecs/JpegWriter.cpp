// JPEG encoding through libjpeg-turbo, baseline, with the chroma subsampling
// asked for (the library's default 4:2:0 unless told otherwise) and the
// metadata segments right after the start of the file.
//
// The encoder reads the caller's rows as they lie: libjpeg-turbo's extended
// colour spaces name every byte order the engine's formats have, so no row
// is converted or copied. Huffman tables fitted to the image cost another
// pass over the coefficients (2.5 times the encode) for about 2 % of the
// size, so they are made only when asked for.
//
// As in JpegReader.cpp, the setjmp frames hold only plain data.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "Codecs.h"

#ifndef JCS_EXTENSIONS
#error "libjpeg-turbo's extended colour spaces (JCS_EXT_*) are needed"
#endif

namespace {

struct JpegWriteSession {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    const SourceImage* source;
    bool optimizeCoding;
    bool progressive;
    const OwnedJpegSegment* segments;
    std::size_t segmentCount;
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

void SetSubsampling(j_compress_ptr cinfo, ChromaSubsampling subsampling)
{
    if (cinfo->num_components != 3) {
        return;
    }
    int h = 2;
    int v = 2;
    if (subsampling == ChromaSubsampling::S444) {
        h = v = 1;
    } else if (subsampling == ChromaSubsampling::S422) {
        v = 1;
    }
    cinfo->comp_info[0].h_samp_factor = h;
    cinfo->comp_info[0].v_samp_factor = v;
    for (int c = 1; c < 3; ++c) {
        cinfo->comp_info[c].h_samp_factor = 1;
        cinfo->comp_info[c].v_samp_factor = 1;
    }
}

// The colour space that names `format`'s bytes, and the bytes of a pixel.
J_COLOR_SPACE ColorSpaceOf(ImageFormat format, int& components)
{
    components = static_cast<int>(BytesPerPixel(format));
    switch (format) {
    case IF_GRAY8:
        return JCS_GRAYSCALE;
    case IF_RGB24:
        return JCS_RGB;
    case IF_BGR24:
        return JCS_EXT_BGR;
    case IF_XRGB32:
        return JCS_EXT_XRGB;
    case IF_BGRX32:
        return JCS_EXT_BGRX;
    case IF_XBGR32:
        return JCS_EXT_XBGR;
    }
    return JCS_UNKNOWN;
}

// Rows handed to the encoder per call.
constexpr unsigned kRowsPerCall = 16;

bool EncodeJpeg(JpegWriteSession* session, std::FILE* file, int quality, ChromaSubsampling subsampling)
{
    if (setjmp(session->jump)) {
        return false;
    }
    j_compress_ptr cinfo = &session->cinfo;
    const SourceImage* source = session->source;
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = source->width;
    cinfo->image_height = source->height;
    int components = 0;
    cinfo->in_color_space = ColorSpaceOf(source->format, components);
    cinfo->input_components = components;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->optimize_coding = session->optimizeCoding ? TRUE : FALSE;
    if (session->progressive) {
        jpeg_simple_progression(cinfo);
    }
    SetSubsampling(cinfo, subsampling);
    // An EXIF block belongs right after the start of the file, in place of
    // the JFIF header, unless the segments bring a JFIF header of their own.
    for (std::size_t i = 0; i < session->segmentCount; ++i) {
        const OwnedJpegSegment& segment = session->segments[i];
        if (segment.marker == JPEG_APP0 ||
            (segment.marker == JPEG_APP0 + 1 && segment.data.size() > 4 && std::memcmp(segment.data.data(), "Exif", 4) == 0)) {
            cinfo->write_JFIF_header = FALSE;
        }
    }
    jpeg_start_compress(cinfo, TRUE);
    for (std::size_t i = 0; i < session->segmentCount; ++i) {
        const OwnedJpegSegment& segment = session->segments[i];
        jpeg_write_marker(cinfo, segment.marker, segment.data.data(), static_cast<unsigned>(segment.data.size()));
    }
    JSAMPROW rows[kRowsPerCall];
    while (cinfo->next_scanline < cinfo->image_height) {
        const unsigned first = cinfo->next_scanline;
        const unsigned count = std::min(kRowsPerCall, cinfo->image_height - first);
        for (unsigned i = 0; i < count; ++i) {
            // The encoder only reads its input rows.
            rows[i] = const_cast<JSAMPROW>(source->pixels + (first + i) * source->stride);
        }
        jpeg_write_scanlines(cinfo, rows, count);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

struct JpegWriteGuard {
    JpegWriteSession& session;
    ~JpegWriteGuard() { jpeg_destroy_compress(&session.cinfo); }
};

}  // namespace

bool WriteJpeg(std::FILE* file, const SourceImage& source, int quality, ChromaSubsampling subsampling,
               bool optimizeCoding, bool progressive, const std::vector<OwnedJpegSegment>& segments,
               std::string& reason)
{
    if (source.width > JPEG_MAX_DIMENSION || source.height > JPEG_MAX_DIMENSION) {
        reason = "JPEG images are at most " + std::to_string(JPEG_MAX_DIMENSION) + " pixels wide and high";
        return false;
    }
    JpegWriteSession session{};
    session.cinfo.err = jpeg_std_error(&session.errors);
    session.errors.error_exit = OnJpegError;
    session.errors.emit_message = OnJpegMessage;
    session.source = &source;
    session.optimizeCoding = optimizeCoding;
    session.progressive = progressive;
    session.segments = segments.data();
    session.segmentCount = segments.size();
    if (!CreateJpegCompress(&session)) {
        reason = session.message;
        return false;
    }
    JpegWriteGuard guard{session};
    if (!EncodeJpeg(&session, file, quality, subsampling)) {
        reason = session.message;
        return false;
    }
    return true;
}
