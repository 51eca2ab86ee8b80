// WebP decoding through libwebp; the metadata chunks through its demuxer.
//
// The file is taken whole (libwebp decodes from memory). libwebp reports
// failures as return codes: no jumps, no callbacks.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <utility>

#include "TiffWebpHeifCodecs.h"

namespace {

// A RIFF container's size field is 32 bits.
constexpr std::uint64_t kMaxWebpFileBytes = std::uint64_t(0xFFFFFFFF) + 8;

std::uint32_t Le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The payload of the file's first chunk named `name` at the top level of
// the RIFF form, or null.
const unsigned char* FindChunk(const std::vector<unsigned char>& riff, const char* name, std::size_t& size)
{
    std::size_t at = 12;
    while (at + 8 <= riff.size()) {
        const std::uint64_t length = Le32(&riff[at + 4]);
        if (at + 8 + length > riff.size()) {
            return nullptr;
        }
        if (std::memcmp(&riff[at], name, 4) == 0) {
            size = static_cast<std::size_t>(length);
            return &riff[at + 8];
        }
        at += 8 + static_cast<std::size_t>(length + (length & 1));
    }
    return nullptr;
}

// A lossy frame codes every 16 x 16 macroblock's prediction modes with the
// key frame's fixed probabilities: at least 0.82 bits for the luma mode and
// 0.85 for the chroma mode, whatever the encoder chose. Counting one bit
// each leaves a margin of two, and ties the pixel storage to the file's
// size before it is taken. A lossless frame has no such floor (a colour of
// its own Huffman code of no bits codes a pixel in none).
std::string CheckLossyDataFits(unsigned width, unsigned height, std::uint64_t bytes)
{
    const std::uint64_t macroblocks = ((std::uint64_t(width) + 15) / 16) * ((std::uint64_t(height) + 15) / 16);
    if (macroblocks <= bytes * 8) {
        return std::string();
    }
    return "truncated WebP data: the header claims " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels (" + std::to_string(macroblocks) + " macroblocks of a bit or more), the file holds " +
           std::to_string(bytes) + " bytes";
}

std::string DescribeStatus(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "truncated WebP data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported WebP feature";
    default:
        return "damaged WebP data";
    }
}

struct DemuxGuard {
    WebPDemuxer* demux;
    ~DemuxGuard() { WebPDemuxDelete(demux); }
};

// ICC, EXIF and XMP, each the first chunk of its kind.
void CollectChunks(const std::vector<unsigned char>& riff, ImageMetadata& metadata, std::vector<std::string>& warnings)
{
    const WebPData data{riff.data(), riff.size()};
    DemuxGuard guard{WebPDemux(&data)};
    if (!guard.demux) {
        warnings.push_back("WebP metadata dropped: the chunk layout is damaged");
        return;
    }
    const auto chunk = [&guard, &warnings](const char* name, const char* what, std::vector<unsigned char>& out) {
        WebPChunkIterator iterator;
        if (WebPDemuxGetChunk(guard.demux, name, 1, &iterator)) {
            if (iterator.chunk.size > kMaxMetadataBlobBytes) {
                warnings.push_back(std::string(what) + " of " + std::to_string(iterator.chunk.size) +
                                   " bytes dropped (at most " + std::to_string(kMaxMetadataBlobBytes) + ")");
            } else {
                out.assign(iterator.chunk.bytes, iterator.chunk.bytes + iterator.chunk.size);
            }
        }
        WebPDemuxReleaseChunkIterator(&iterator);
    };
    chunk("ICCP", "ICC profile", metadata.icc);
    chunk("EXIF", "EXIF data", metadata.exif);
    std::vector<unsigned char> xmp;
    chunk("XMP ", "XMP", xmp);
    metadata.xmp.assign(xmp.begin(), xmp.end());
    // Some writers keep the JPEG segment's "Exif\0\0" in front of the TIFF
    // structure.
    static const unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (metadata.exif.size() >= 6 && std::memcmp(metadata.exif.data(), kExifHeader, 6) == 0) {
        metadata.exif.erase(metadata.exif.begin(), metadata.exif.begin() + 6);
    }
    DropDamagedMetadata(metadata, warnings);
}

}  // namespace

bool ReadWebp(std::FILE* file, ImageStorage& storage, ImageFileExtras& extras, std::string& reason)
{
    std::vector<unsigned char> riff;
    if (!ReadWholeFile(file, kMaxWebpFileBytes, riff, reason)) {
        return false;
    }
    if (riff.size() < 12 || std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(&riff[8], "WEBP", 4) != 0) {
        reason = "damaged WebP data: no RIFF WEBP header";
        return false;
    }
    // Bytes after the RIFF form are not the image's.
    const std::uint64_t formBytes = std::uint64_t(Le32(&riff[4])) + 8;
    if (formBytes > riff.size()) {
        reason = "truncated WebP data: the RIFF header claims " + std::to_string(formBytes) + " bytes, the file holds " +
                 std::to_string(riff.size());
        return false;
    }
    riff.resize(static_cast<std::size_t>(formBytes));

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        reason = "WebP decoder: version mismatch";
        return false;
    }
    VP8StatusCode status = WebPGetFeatures(riff.data(), riff.size(), &config.input);
    if (status != VP8_STATUS_OK) {
        reason = DescribeStatus(status);
        return false;
    }
    if (config.input.has_animation) {
        reason = "animated WebP files are not supported";
        return false;
    }
    const unsigned width = static_cast<unsigned>(config.input.width);
    const unsigned height = static_cast<unsigned>(config.input.height);
    reason = CheckImageSize(width, height);
    if (!reason.empty()) {
        return false;
    }
    // The floor below is ours, so it is judged on the chunks our own walk
    // finds, not on the decoder's guess from the headers: a damaged chunk
    // ahead of the image data can hide it from the walk while the headers
    // still say lossless. Only a whole lossless chunk and no lossy one
    // escape the floor; no whole image chunk at all is a damaged file.
    std::size_t vp8Size = 0;
    std::size_t vp8lSize = 0;
    const unsigned char* vp8 = FindChunk(riff, "VP8 ", vp8Size);
    const unsigned char* vp8l = FindChunk(riff, "VP8L", vp8lSize);
    if (!vp8 && !vp8l) {
        reason = "damaged WebP data: no whole image chunk";
        return false;
    }
    const bool lossless = !vp8;
    if (vp8) {
        reason = CheckLossyDataFits(width, height, vp8Size);
        if (!reason.empty()) {
            return false;
        }
    }

    // With alpha the caller's BGRA storage is decoded into directly; without
    // it the image goes to a buffer first, since only the decoded pixels tell
    // whether it is to be handed over gray.
    const bool alpha = config.input.has_alpha != 0;
    const unsigned channels = alpha ? 4 : 3;
    const std::size_t stride = std::size_t(width) * channels;
    std::vector<unsigned char> buffer;
    unsigned char* pixels = nullptr;
    if (alpha) {
        pixels = storage.Allocate(width, height, static_cast<unsigned>(stride), IF_BGRX32);
        if (!pixels) {
            reason = "out of memory";
            return false;
        }
    } else {
        if (!ResizeBuffer(buffer, stride * height, reason)) {
            return false;
        }
        pixels = buffer.data();
    }
    config.output.colorspace = alpha ? MODE_BGRA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * height;
    status = WebPDecode(riff.data(), riff.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        reason = DescribeStatus(status);
        return false;
    }

    ImageMetadata metadata;
    std::vector<std::string> warnings;
    CollectChunks(riff, metadata, warnings);
    SourceEncoding encoding;
    encoding.webp = true;
    encoding.lossless = lossless;
    encoding.quality = !lossless && vp8 ? EstimateWebpQuality(vp8, vp8Size) : 0;

    bool grayWithAlpha = false;
    if (alpha) {
        grayWithAlpha = AllPixelsGray(pixels, std::size_t(width) * height, 4);
    } else if (!DeliverColourPixels(buffer, width, height, false, storage, grayWithAlpha, reason)) {
        return false;
    }
    extras.metadata = std::move(metadata);
    extras.encoding = encoding;
    extras.grayWithAlpha = grayWithAlpha;
    extras.warnings = std::move(warnings);
    return true;
}
