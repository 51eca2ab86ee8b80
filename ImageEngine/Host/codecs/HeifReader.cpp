// HEIC and AVIF decoding through libheif (libde265 and dav1d behind it):
// the primary image, as 8-bit RGB or BGRA.
//
// The pixels come as they are coded, without the container's rotation,
// mirroring and cropping: an EXIF block's Orientation says how to show
// them, as for a JPEG file, and is carried unchanged. A coded stream has no
// floor of bits per pixel (its arithmetic coder may code a flat picture in
// almost none), so the pixel storage is bounded by the size limits only,
// and libheif's own by the side limits set below.
#include <libheif/heif.h>

#include <cstring>
#include <utility>

#include "TiffWebpHeifCodecs.h"

namespace {

constexpr std::uint64_t kMaxHeifFileBytes = std::uint64_t(1) << 32;
// libheif bounds the parts of an image by their sides alone; a square of
// this side in RGBA stays within the pixel limit of every other reader.
constexpr int kMaxHeifSide = 16383;
constexpr int kHeifTileSide = 4096;

struct HeifSession {
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    heif_decoding_options* options = nullptr;
    ~HeifSession()
    {
        heif_decoding_options_free(options);
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
};

std::string Describe(const heif_error& error)
{
    if (error.subcode == heif_suberror_Security_limit_exceeded) {
        return "damaged HEIF data: a part of the image claims more pixels than the image states";
    }
    if (error.code == heif_error_Memory_allocation_error) {
        return "out of memory";
    }
    if (error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature ||
        error.code == heif_error_Decoder_plugin_error) {
        return std::string("unsupported HEIF file: ") + (error.message ? error.message : "unknown");
    }
    return std::string("damaged HEIF data: ") + (error.message ? error.message : "unknown");
}

// A block of the given type, whole, or nothing when it is too large.
std::vector<unsigned char> MetadataBlock(const heif_image_handle* handle, heif_item_id id, const char* what,
                                         std::vector<std::string>& warnings)
{
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    std::vector<unsigned char> bytes;
    if (size > kMaxMetadataBlobBytes) {
        warnings.push_back(std::string(what) + " of " + std::to_string(size) + " bytes dropped");
        return bytes;
    }
    bytes.resize(size);
    if (size > 0 && heif_image_handle_get_metadata(handle, id, bytes.data()).code != heif_error_Ok) {
        warnings.push_back(std::string("damaged ") + what + " dropped");
        bytes.clear();
    }
    return bytes;
}

void CollectMetadata(const heif_image_handle* handle, ImageMetadata& metadata, std::vector<std::string>& warnings)
{
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count > 0 ? count : 0));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (const heif_item_id id : ids) {
        const std::string type = heif_image_handle_get_metadata_type(handle, id);
        const std::string content = heif_image_handle_get_metadata_content_type(handle, id);
        if (type == "Exif" && metadata.exif.empty()) {
            // Four bytes give the TIFF header's offset after them.
            std::vector<unsigned char> block = MetadataBlock(handle, id, "EXIF data", warnings);
            const std::uint64_t skip =
                block.size() >= 4 ? 4 + (std::uint64_t(block[0]) << 24 | std::uint64_t(block[1]) << 16 |
                                         std::uint64_t(block[2]) << 8 | block[3])
                                  : block.size() + 1;
            if (skip <= block.size()) {
                metadata.exif.assign(block.begin() + static_cast<std::ptrdiff_t>(skip), block.end());
            } else if (!block.empty()) {
                warnings.push_back("damaged EXIF data dropped (its header offset lies outside it)");
            }
        } else if (type == "mime" && content == "application/rdf+xml" && metadata.xmp.empty()) {
            const std::vector<unsigned char> block = MetadataBlock(handle, id, "XMP", warnings);
            metadata.xmp.assign(block.begin(), block.end());
        }
    }
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        if (size > kMaxMetadataBlobBytes) {
            warnings.push_back("ICC profile of " + std::to_string(size) + " bytes dropped");
        } else {
            metadata.icc.resize(size);
            if (heif_image_handle_get_raw_color_profile(handle, metadata.icc.data()).code != heif_error_Ok) {
                metadata.icc.clear();
                warnings.push_back("damaged ICC profile dropped");
            }
        }
    }
    DropDamagedMetadata(metadata, warnings);
}

}  // namespace

bool ReadHeif(std::FILE* file, ImageStorage& storage, ImageFileExtras& extras, std::string& reason)
{
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(file, kMaxHeifFileBytes, bytes, reason)) {
        return false;
    }
    HeifSession session;
    session.context = heif_context_alloc();
    session.options = heif_decoding_options_alloc();
    if (!session.context || !session.options) {
        reason = "out of memory";
        return false;
    }
    heif_context_set_maximum_image_size_limit(session.context, kMaxHeifSide + 1);
    heif_error error = heif_context_read_from_memory_without_copy(session.context, bytes.data(), bytes.size(), nullptr);
    if (error.code == heif_error_Ok) {
        error = heif_context_get_primary_image_handle(session.context, &session.handle);
    }
    if (error.code != heif_error_Ok) {
        reason = Describe(error);
        return false;
    }
    const int statedWidth = heif_image_handle_get_ispe_width(session.handle);
    const int statedHeight = heif_image_handle_get_ispe_height(session.handle);
    reason = CheckImageSize(static_cast<std::uint64_t>(statedWidth > 0 ? statedWidth : 0),
                            static_cast<std::uint64_t>(statedHeight > 0 ? statedHeight : 0));
    if (reason.empty() && (statedWidth > kMaxHeifSide || statedHeight > kMaxHeifSide)) {
        reason = "HEIF images of more than " + std::to_string(kMaxHeifSide) + " pixels a side are not supported";
    }
    if (!reason.empty()) {
        return false;
    }
    // libheif sizes a grid's or an overlay's canvas, and each tile, by what
    // their own boxes say, checking only its side limit: held to the side
    // the image states (or a tile's usual size), no part can claim more.
    const int longer = statedWidth > statedHeight ? statedWidth : statedHeight;
    heif_context_set_maximum_image_size_limit(session.context, (longer > kHeifTileSide ? longer : kHeifTileSide) + 1);
    const bool alpha = heif_image_handle_has_alpha_channel(session.handle) != 0;
    session.options->ignore_transformations = 1;
    session.options->convert_hdr_to_8bit = 1;
    error = heif_decode_image(session.handle, &session.image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, session.options);
    if (error.code != heif_error_Ok) {
        reason = Describe(error);
        return false;
    }
    const int width = heif_image_get_width(session.image, heif_channel_interleaved);
    const int height = heif_image_get_height(session.image, heif_channel_interleaved);
    int planeStride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(session.image, heif_channel_interleaved, &planeStride);
    reason = CheckImageSize(static_cast<std::uint64_t>(width > 0 ? width : 0),
                            static_cast<std::uint64_t>(height > 0 ? height : 0));
    if (!reason.empty() || !plane) {
        reason = reason.empty() ? "damaged HEIF data: no decoded picture" : reason;
        return false;
    }
    const unsigned channels = alpha ? 4 : 3;
    const std::size_t stride = std::size_t(width) * channels;
    std::vector<unsigned char> pixels;
    if (!ResizeBuffer(pixels, stride * static_cast<std::size_t>(height), reason)) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = plane + std::size_t(y) * static_cast<std::size_t>(planeStride);
        unsigned char* to = &pixels[std::size_t(y) * stride];
        if (!alpha) {
            std::memcpy(to, from, stride);
            continue;
        }
        for (int x = 0; x < width; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    }
    ImageMetadata metadata;
    std::vector<std::string> warnings;
    const int bits = heif_image_handle_get_luma_bits_per_pixel(session.handle);
    if (bits > 8) {
        warnings.push_back(ReducedToEightBitsWarning(static_cast<unsigned>(bits)));
    }
    CollectMetadata(session.handle, metadata, warnings);
    bool grayWithAlpha = false;
    if (!DeliverColourPixels(pixels, static_cast<unsigned>(width), static_cast<unsigned>(height), alpha, storage,
                             grayWithAlpha, reason)) {
        return false;
    }
    extras.metadata = std::move(metadata);
    extras.encoding = SourceEncoding();
    extras.grayWithAlpha = grayWithAlpha;
    extras.warnings = std::move(warnings);
    return true;
}
