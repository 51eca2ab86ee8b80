// JPEG decoding through libjpeg-turbo.
//
// libjpeg reports fatal errors through error_exit, which must not return;
// ours longjmps back to the function that called setjmp (ReadJpegHeader,
// StartJpegDecompress, ReadJpegRows, FinishJpegDecompress). Those frames and
// the callbacks hold only plain data; the pixel vector and the strings live
// in ReadJpeg, above them.
//
// libjpeg only warns about data it had to guess (a file cut short is padded
// with a made-up end marker); a warning here fails the read instead, so a
// damaged file is never passed off as an image.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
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
    for (int marker : {JPEG_APP0, JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, JPEG_COM}) {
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

// Decodes scanlines up to row `end` into `pixels`, rows `stride` bytes apart.
bool ReadJpegRows(JpegReadSession* session, unsigned char* pixels, std::size_t stride, JDIMENSION end)
{
    if (setjmp(session->jump)) {
        return false;
    }
    j_decompress_ptr cinfo = &session->cinfo;
    while (cinfo->output_scanline < end) {
        JSAMPROW row = pixels + cinfo->output_scanline * stride;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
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
    encoding.progressive = cinfo.progressive_mode != 0;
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

bool FinishJpegDecompress(JpegReadSession* session)
{
    if (setjmp(session->jump)) {
        return false;
    }
    jpeg_finish_decompress(&session->cinfo);
    return true;
}

// The reason a Huffman-coded file is refused whose scan data cannot code
// the blocks its header claims, or an empty string. Each block of a
// sequential scan takes at least two bits (the DC difference and the end of
// its AC coefficients), of a progressive file's first scan at least one, and
// the first scan holds all blocks of at least one component: so the
// component with the fewest blocks, at one bit each, is the least any valid
// file codes. An arithmetic-coded file has no such floor: a run of blocks
// that all repeat the previous DC value may take far less than a bit each,
// and its storage follows the scanlines decoded instead.
std::string CheckJpegDataFits(const jpeg_decompress_struct& cinfo, std::uint64_t left)
{
    if (cinfo.arith_code) {
        return std::string();
    }
    std::uint64_t fewest = UINT64_MAX;
    for (int ci = 0; ci < cinfo.num_components; ++ci) {
        const jpeg_component_info& component = cinfo.comp_info[ci];
        fewest = std::min(fewest, std::uint64_t(component.width_in_blocks) * component.height_in_blocks);
    }
    if ((fewest + 7) / 8 <= left) {
        return std::string();
    }
    return "truncated JPEG data: the header claims " + std::to_string(cinfo.image_width) + " x " +
           std::to_string(cinfo.image_height) + " pixels (at least " + std::to_string(fewest) +
           " coded blocks of a bit or more), the file holds " + std::to_string(left) + " bytes of scan data";
}

struct JpegReadGuard {
    JpegReadSession& session;
    ~JpegReadGuard() { jpeg_destroy_decompress(&session.cinfo); }
};

}  // namespace

bool ReadJpeg(std::FILE* file, ImageStorage& storage, ImageFileExtras& extras, std::string& reason)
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
    // A short file is refused before anything is allocated. The reader has
    // taken the headers up to the first scan's data; the source manager
    // holds some bytes after them that the file no longer counts.
    reason = CheckJpegDataFits(session.cinfo, BytesLeft(file) + session.cinfo.src->bytes_in_buffer);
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
    const unsigned width = session.cinfo.output_width;
    const JDIMENSION height = session.cinfo.output_height;
    const ImageFormat format = components == 1 ? IF_GRAY8 : IF_RGB24;
    // A Huffman-coded file has shown above that it may hold the whole image,
    // which is then decoded straight into the caller's storage. An
    // arithmetic-coded one cannot, so its rows go to a buffer that grows as
    // scanlines are decoded, and scan data that ends or breaks early costs
    // only the rows it held; the whole image is copied over at the end.
    if (!session.cinfo.arith_code) {
        unsigned char* pixels = storage.Allocate(width, height, static_cast<unsigned>(stride), format);
        if (!pixels) {
            reason = "out of memory";
            return false;
        }
        if (!ReadJpegRows(&session, pixels, stride, height)) {
            reason = session.message;
            return false;
        }
    } else {
        std::vector<unsigned char> grown;
        while (session.cinfo.output_scanline < height) {
            if (!GrowRowBuffer(grown, stride, session.cinfo.output_scanline + std::size_t(1), height, reason)) {
                return false;
            }
            if (!ReadJpegRows(&session, grown.data(), stride, static_cast<JDIMENSION>(grown.size() / stride))) {
                reason = session.message;
                return false;
            }
        }
        unsigned char* pixels = storage.Allocate(width, height, static_cast<unsigned>(stride), format);
        if (!pixels) {
            reason = "out of memory";
            return false;
        }
        std::memcpy(pixels, grown.data(), stride * height);
    }
    if (!FinishJpegDecompress(&session)) {
        reason = session.message;
        return false;
    }
    extras.metadata = std::move(metadata);
    extras.encoding = encoding;
    extras.grayWithAlpha = false;
    extras.warnings = std::move(warnings);
    return true;
}
