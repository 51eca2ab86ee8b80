// JPEG decoding through libjpeg-turbo.
//
// libjpeg reports fatal errors through error_exit, which must not return;
// ours longjmps back to the function that called setjmp (ReadJpegHeader,
// ReadJpegRows). Those frames and the callbacks hold only plain data; the
// pixel vector and the strings live in ReadJpeg, above them.
//
// libjpeg only warns about data it had to guess (a file cut short is padded
// with a made-up end marker); a warning here fails the read instead, so a
// damaged file is never passed off as an image.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <utility>
#include <vector>

#include "Codecs.h"
#include "JpegMetadata.h"

namespace {

// A progressive file may hold any number of scans, each a full pass over
// the coefficients; real encoders use about a dozen.
constexpr int kMaxScans = 1000;

struct JpegReadSession {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64];
};

JpegReadSession* SessionOf(j_common_ptr cinfo)
{
    // cinfo is the session's first member.
    return reinterpret_cast<JpegReadSession*>(cinfo);
}

[[noreturn]] void Fail(j_common_ptr cinfo, const char* prefix)
{
    JpegReadSession* session = SessionOf(cinfo);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::snprintf(session->message, sizeof session->message, "%s%s", prefix, text);
    std::longjmp(session->jump, 1);
}

void OnJpegError(j_common_ptr cinfo) { Fail(cinfo, "damaged JPEG data: "); }

void OnJpegMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0) {
        return;  // trace output
    }
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF) {
        JpegReadSession* session = SessionOf(cinfo);
        std::snprintf(session->message, sizeof session->message, "truncated JPEG data");
        std::longjmp(session->jump, 1);
    }
    // Stray bytes between segments are skipped without touching the image;
    // some cameras write them.
    if (code == JWRN_EXTRANEOUS_DATA) {
        return;
    }
    Fail(cinfo, "damaged JPEG data: ");
}

void OnJpegProgress(j_common_ptr cinfo)
{
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) {
        JpegReadSession* session = SessionOf(cinfo);
        std::snprintf(session->message, sizeof session->message, "damaged JPEG data: more than %d scans", kMaxScans);
        std::longjmp(session->jump, 1);
    }
}

bool CreateJpegDecompress(JpegReadSession* session)
{
    if (setjmp(session->jump)) {
        return false;
    }
    jpeg_create_decompress(&session->cinfo);
    return true;
}

// Reads the headers and picks gray or RGB output. Returns false with
// session->message set.
bool ReadJpegHeader(JpegReadSession* session, std::FILE* file)
{
    if (setjmp(session->jump)) {
        return false;
    }
    j_decompress_ptr cinfo = &session->cinfo;
    jpeg_stdio_src(cinfo, file);
    for (int marker : {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_COM}) {
        jpeg_save_markers(cinfo, marker, 0xFFFF);
    }
    jpeg_read_header(cinfo, TRUE);
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo->out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        std::snprintf(session->message, sizeof session->message, "CMYK JPEG images are not supported");
        return false;
    default:
        cinfo->out_color_space = JCS_RGB;
        break;
    }
    return true;
}

bool StartJpegDecompress(JpegReadSession* session)
{
    if (setjmp(session->jump)) {
        return false;
    }
    jpeg_start_decompress(&session->cinfo);
    return true;
}

bool ReadJpegRows(JpegReadSession* session, unsigned char* pixels, std::size_t stride)
{
    if (setjmp(session->jump)) {
        return false;
    }
    j_decompress_ptr cinfo = &session->cinfo;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = pixels + cinfo->output_scanline * stride;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

ChromaSubsampling SubsamplingOf(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.num_components != 3) {
        return ChromaSubsampling::Default;
    }
    const jpeg_component_info* c = cinfo.comp_info;
    if (c[1].h_samp_factor != 1 || c[1].v_samp_factor != 1 || c[2].h_samp_factor != 1 || c[2].v_samp_factor != 1) {
        return ChromaSubsampling::Default;
    }
    if (c[0].h_samp_factor == 1 && c[0].v_samp_factor == 1) {
        return ChromaSubsampling::S444;
    }
    if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 1) {
        return ChromaSubsampling::S422;
    }
    if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2) {
        return ChromaSubsampling::S420;
    }
    return ChromaSubsampling::Default;
}

SourceEncoding EncodingOf(const jpeg_decompress_struct& cinfo)
{
    SourceEncoding encoding;
    encoding.jpeg = true;
    encoding.subsampling = SubsamplingOf(cinfo);
    const JQUANT_TBL* luma = nullptr;
    const JQUANT_TBL* chroma = nullptr;
    if (cinfo.num_components >= 1 && cinfo.comp_info[0].quant_tbl_no < NUM_QUANT_TBLS) {
        luma = cinfo.quant_tbl_ptrs[cinfo.comp_info[0].quant_tbl_no];
    }
    if (cinfo.num_components >= 2 && cinfo.comp_info[1].quant_tbl_no < NUM_QUANT_TBLS) {
        chroma = cinfo.quant_tbl_ptrs[cinfo.comp_info[1].quant_tbl_no];
    }
    if (luma) {
        encoding.quality = EstimateJpegQuality(luma->quantval, chroma ? chroma->quantval : nullptr);
    }
    return encoding;
}

// The saved APP1, APP2 and COM segments; libjpeg keeps them until the
// decompressor is destroyed.
std::vector<JpegSegment> SavedSegments(const jpeg_decompress_struct& cinfo)
{
    std::vector<JpegSegment> segments;
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        segments.push_back({marker->marker, marker->data, marker->data_length});
    }
    return segments;
}

struct JpegReadGuard {
    JpegReadSession& session;
    ~JpegReadGuard() { jpeg_destroy_decompress(&session.cinfo); }
};

}  // namespace

bool ReadJpeg(std::FILE* file, DecodedImage& image, std::string& reason)
{
    JpegReadSession session{};
    session.cinfo.err = jpeg_std_error(&session.errors);
    session.errors.error_exit = OnJpegError;
    session.errors.emit_message = OnJpegMessage;
    session.progress.progress_monitor = OnJpegProgress;
    if (!CreateJpegDecompress(&session)) {
        reason = session.message;
        return false;
    }
    JpegReadGuard guard{session};
    session.cinfo.progress = &session.progress;

    if (!ReadJpegHeader(&session, file)) {
        reason = session.message;
        return false;
    }
    reason = CheckImageSize(session.cinfo.image_width, session.cinfo.image_height);
    if (!reason.empty()) {
        return false;
    }
    ImageMetadata metadata;
    std::vector<std::string> warnings;
    CollectJpegMetadata(SavedSegments(session.cinfo), metadata, warnings);
    const SourceEncoding encoding = EncodingOf(session.cinfo);
    if (!StartJpegDecompress(&session)) {
        reason = session.message;
        return false;
    }
    const unsigned components = static_cast<unsigned>(session.cinfo.output_components);
    if (components != 1 && components != 3) {
        reason = "unexpected JPEG output layout";
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(session.cinfo.output_width) * components;
    std::vector<unsigned char> pixels;
    if (!ResizeBuffer(pixels, stride * session.cinfo.output_height, reason)) {
        return false;
    }
    if (!ReadJpegRows(&session, pixels.data(), stride)) {
        reason = session.message;
        return false;
    }
    image.width = session.cinfo.output_width;
    image.height = session.cinfo.output_height;
    image.stride = static_cast<unsigned>(stride);
    image.format = components == 1 ? IF_GRAY8 : IF_RGB24;
    image.pixels = std::move(pixels);
    image.metadata = std::move(metadata);
    image.encoding = encoding;
    image.grayWithAlpha = false;
    image.warnings = std::move(warnings);
    return true;
}
