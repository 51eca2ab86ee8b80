// WebP encoding through libwebp, the metadata chunks added by its muxer.
//
// libwebp takes the whole image at once; formats it imports directly (RGB,
// BGR, BGRA) are handed over as they are, the others converted first.
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cstring>

#include "RowConversion.h"
#include "TiffWebpHeifCodecs.h"

namespace {

// The largest side the VP8 and VP8L headers can state.
constexpr unsigned kMaxWebpDimension = 16383;

// Frees the pixel buffers that libwebp's import allocates inside the picture, on each way out of
// WriteWebp. The guard holds a reference, so the picture must be declared before it and outlive
// it.
struct PictureGuard {
    WebPPicture& picture;
    ~PictureGuard() { WebPPictureFree(&picture); }
};
struct MemoryGuard {
    WebPMemoryWriter& writer;
    ~MemoryGuard() { WebPMemoryWriterClear(&writer); }
};
// WebPMuxDelete accepts null, so the guard may be built straight from WebPMuxCreate's result and
// the result checked afterwards.
struct MuxGuard {
    WebPMux* mux;
    ~MuxGuard() { WebPMuxDelete(mux); }
};
struct DataGuard {
    WebPData& data;
    ~DataGuard() { WebPDataClear(&data); }
};

// Both memory codes, for the encoder's own buffers and for the growing bitstream, give the same
// text. A code without a case keeps its number in the message.
std::string DescribeError(WebPEncodingError error)
{
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        return "WebP encoder: the first partition is over 512 KB (use a lower quality)";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return "WebP encoder: the file would be over 4 GB";
    default:
        return "WebP encoder: error " + std::to_string(static_cast<int>(error));
    }
}

// Fills `picture` with the source's pixels, with its alpha when it has any.
bool ImportPixels(const SourceImage& source, WebPPicture& picture, std::string& reason)
{
    const int stride = static_cast<int>(source.stride);
    // Only a source without a separate alpha plane can go to libwebp in place; the rest falls
    // through to the conversion below.
    if (!source.alpha) {
        switch (source.format) {
        case IF_RGB24:
            return WebPPictureImportRGB(&picture, source.pixels, stride) != 0;
        case IF_BGR24:
            return WebPPictureImportBGR(&picture, source.pixels, stride) != 0;
        case IF_BGRX32:
            // Byte 3 is alpha, as for PNG.
            return WebPPictureImportBGRA(&picture, source.pixels, stride) != 0;
        default:
            break;
        }
    }
    // Two layouts are in play: `layout` is what the row converters produce, `packed` what libwebp
    // can import. They differ only for gray, which has no import call here. For gray with alpha
    // 100 pixels wide, `row` takes 200 bytes and each row of `rows` 400.
    const FileLayout layout = source.alpha ? LayoutWithAlpha(source.format) : LayoutFor(source.format, true);
    const FileLayout packed = layout == FileLayout::GrayAlpha ? FileLayout::Rgba
                              : layout == FileLayout::Gray    ? FileLayout::Rgb
                                                              : layout;
    // WriteWebp's limit on the sides keeps these products small: at most 16383 * 4 = 65532 bytes a
    // row, and about 1.07 GB for the image, within 32 bits.
    const std::size_t rowBytes = std::size_t(source.width) * BytesPerFilePixel(packed);
    std::vector<unsigned char> rows;
    std::vector<unsigned char> row;
    if (!ResizeBuffer(rows, rowBytes * source.height, reason) ||
        !ResizeBuffer(row, std::size_t(source.width) * BytesPerFilePixel(layout), reason)) {
        return false;
    }
    for (unsigned y = 0; y < source.height; ++y) {
        const unsigned char* pixels = source.pixels + y * source.stride;
        unsigned char* target = &rows[y * rowBytes];
        if (source.alpha) {
            ConvertRowWithAlpha(pixels, source.format, source.alpha + y * source.alphaStride, source.width, layout,
                                row.data());
        } else {
            ConvertRow(pixels, source.format, source.width, layout, row.data());
        }
        // Gray spreads to the three colour samples.
        switch (layout) {
        case FileLayout::Gray:
            for (unsigned x = 0; x < source.width; ++x) {
                target[3 * x] = target[3 * x + 1] = target[3 * x + 2] = row[x];
            }
            break;
        case FileLayout::GrayAlpha:
            for (unsigned x = 0; x < source.width; ++x) {
                target[4 * x] = target[4 * x + 1] = target[4 * x + 2] = row[2 * x];
                target[4 * x + 3] = row[2 * x + 1];
            }
            break;
        default:
            // Here `packed` equals `layout`, so `row` holds exactly `rowBytes` bytes.
            std::memcpy(target, row.data(), rowBytes);
            break;
        }
    }
    const int packedStride = static_cast<int>(rowBytes);
    return packed == FileLayout::Rgba ? WebPPictureImportRGBA(&picture, rows.data(), packedStride) != 0
                                      : WebPPictureImportRGB(&picture, rows.data(), packedStride) != 0;
}

// Success means that the stream took all the bytes. It is not flushed here, so a write error can
// still surface when the stream is flushed or closed.
bool WriteAll(std::FILE* file, const unsigned char* bytes, std::size_t size, std::string& reason)
{
    if (std::fwrite(bytes, 1, size, file) != size) {
        reason = std::string("write error: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool WriteWebp(std::FILE* file, const SourceImage& source, const WebpSettings& settings,
               const ImageMetadata* metadata, std::vector<std::string>& warnings, std::string& reason)
{
    if (source.width > kMaxWebpDimension || source.height > kMaxWebpDimension) {
        reason = "WebP images are at most " + std::to_string(kMaxWebpDimension) + " pixels wide and high";
        return false;
    }
    WebPConfig config;
    // The preset fills the whole configuration, so it has to come before the lossless settings,
    // which it would otherwise overwrite.
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(settings.quality))) {
        reason = "WebP encoder: version mismatch";
        return false;
    }
    if (settings.lossless) {
        config.lossless = 1;
        config.quality = 75;  // the effort, for lossless
        // The colour under transparent pixels is kept, as in PNG.
        config.exact = 1;
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        reason = "WebP encoder: version mismatch";
        return false;
    }
    PictureGuard pictureGuard{picture};
    // The import calls read the size and `use_argb` to allocate and fill the picture, so all three
    // are set first. With `use_argb` at 0 the pixels are converted to subsampled YUV on import,
    // which would already lose colour detail for a lossless file.
    picture.width = static_cast<int>(source.width);
    picture.height = static_cast<int>(source.height);
    picture.use_argb = settings.lossless ? 1 : 0;
    if (!ImportPixels(source, picture, reason)) {
        // An import that fails inside libwebp leaves no text, unlike a buffer that cannot be had.
        if (reason.empty()) {
            reason = "out of memory";
        }
        return false;
    }
    WebPMemoryWriter memory;
    WebPMemoryWriterInit(&memory);
    MemoryGuard memoryGuard{memory};
    // The encoder hands its output to this callback piece by piece, and the callback finds the
    // growing buffer through `custom_ptr`. Nothing reaches `file` until encoding, and any muxing,
    // has succeeded.
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &memory;
    if (!WebPEncode(&config, &picture)) {
        reason = DescribeError(picture.error_code);
        return false;
    }

    // What WebP has no place for costs a warning, not the write.
    if (metadata && !metadata->texts.empty()) {
        warnings.push_back("a WebP file cannot hold text entries; dropped: " + std::to_string(metadata->texts.size()) +
                           " text entries");
    }
    if (metadata && !metadata->iptc.empty()) {
        warnings.push_back("a WebP file cannot hold IPTC; dropped");
    }
    if (metadata && metadata->density.Present()) {
        warnings.push_back("a WebP file cannot hold a resolution; dropped");
    }
    // The encoder's output is already a complete WebP file, so without chunks to add it is written
    // as it stands.
    if (!metadata || (metadata->exif.empty() && metadata->icc.empty() && metadata->xmp.empty())) {
        return WriteAll(file, memory.mem, memory.size, reason);
    }
    const WebPData image{memory.mem, memory.size};
    // The 0 means that the muxer borrows the encoded bytes instead of copying them. `memoryGuard`
    // is declared earlier and so destroyed later, which keeps them alive as long as the muxer.
    MuxGuard mux{WebPMuxCreate(&image, 0)};
    if (!mux.mux) {
        reason = "out of memory";
        return false;
    }
    // An empty block counts as success and adds no chunk. The bytes are borrowed here too, so
    // `metadata` must stay unchanged until the file is assembled.
    const auto set = [&mux](const char* name, const void* bytes, std::size_t size) {
        if (size == 0) {
            return true;
        }
        const WebPData chunk{static_cast<const std::uint8_t*>(bytes), size};
        return WebPMuxSetChunk(mux.mux, name, &chunk, 0) == WEBP_MUX_OK;
    };
    if (!set("ICCP", metadata->icc.data(), metadata->icc.size()) ||
        !set("EXIF", metadata->exif.data(), metadata->exif.size()) ||
        !set("XMP ", metadata->xmp.data(), metadata->xmp.size())) {
        reason = "WebP muxer: cannot add the metadata chunks";
        return false;
    }
    // Zeroed first, so that the guard has nothing to free if assembling fails. The assembled bytes
    // are a separate allocation, released by the guard after the write.
    WebPData assembled{};
    DataGuard assembledGuard{assembled};
    if (WebPMuxAssemble(mux.mux, &assembled) != WEBP_MUX_OK) {
        reason = "WebP muxer: cannot assemble the file";
        return false;
    }
    return WriteAll(file, assembled.bytes, assembled.size, reason);
}
