// Reading and writing of image files for the host: PNG, JPEG, TIFF, WebP
// and binary PGM/PPM; HEIC and AVIF are read only.
//
// Loading recognises the type by the file's first bytes, never by its name.
// Saving picks the type from the extension and replaces the target only once
// the new file is complete on disk, so a failed save leaves whatever was
// there before and no partial file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BitmapBuffer.h"
#include "ImageMetadata.h"

// Largest image either side reads or writes: a file claiming more is refused
// before any pixel storage is allocated.
constexpr unsigned kMaxImageDimension = 65535;
constexpr std::uint64_t kMaxImagePixels = std::uint64_t(1) << 28;

// What a file carries besides its pixels. Damaged parts are left out and
// described in `warnings` (one line each, naming the file), which never fail
// the load.
struct ImageFileExtras {
    ImageMetadata metadata;
    SourceEncoding encoding;
    // IF_BGRX32 from a gray file with alpha: B = G = R.
    bool grayWithAlpha = false;
    std::vector<std::string> warnings;
};

// A loaded image, packed: stride == width x BytesPerPixel(format).
//   8-bit gray (PNG, JPEG, TIFF, PGM)       -> IF_GRAY8
//   RGB and palette PNG and TIFF, colour
//   JPEG, PPM                               -> IF_RGB24
//   PNG with any alpha (RGBA, gray + alpha,
//   tRNS), TIFF with an alpha sample        -> IF_BGRX32, alpha in byte 3
//   WebP, HEIC, AVIF                        -> as above; colour files
//                                              whose every pixel is gray
//                                              come back gray
// 16-bit PNG and TIFF samples (and HEIF's 10 or 12) are scaled to 8 bits;
// no gamma correction is applied. A TIFF's premultiplied alpha is undone.
struct DecodedImage : ImageFileExtras {
    unsigned width = 0;
    unsigned height = 0;
    unsigned stride = 0;
    ImageFormat format = IF_GRAY8;
    std::vector<unsigned char> pixels;
};

// Fills `image` and returns true, or returns false with a message naming the
// file in `error` and leaves `image` as it was.
bool LoadImageFile(const std::string& path, DecodedImage& image, std::string& error);

// Storage of the caller's that a loader puts the pixels in, so that loading
// into an engine bitmap needs no second copy of the image.
class ImageStorage {
public:
    // Called at most once, after the file's header has been checked: storage
    // for `height` rows lying `stride` bytes apart (stride = width x bytes per
    // pixel), or null when it cannot be had. The rows must stay valid until
    // the load returns.
    virtual unsigned char* Allocate(unsigned width, unsigned height, unsigned stride, ImageFormat format) = 0;

protected:
    ~ImageStorage() = default;
};

// Like the form above, with the pixels going to `storage` and the rest to
// `extras` (when not null). Every type is read or decoded straight into it
// (but for arithmetic-coded JPEG, copied in once complete). On failure the
// storage may have been allocated and partly written: the caller discards it.
bool LoadImageFile(const std::string& path, ImageStorage& storage, std::string& error,
                   ImageFileExtras* extras = nullptr);

// Writes `height` rows of `width` pixels lying `stride` bytes apart; bytes
// past each row's pixels are never read. The type follows the extension,
// case-insensitively:
//   .png          every format; IF_BGRX32 is written as RGBA with byte 3 as
//                 alpha, the other colour formats as RGB
//   .jpg .jpeg    gray, or colour as RGB (byte 3 of IF_BGRX32 is dropped);
//                 `quality` 1..100, 0 or less for the default of 92,
//                 more than 100 refused; other types ignore it
//   .pgm          IF_GRAY8 only
//   .ppm          colour formats only, written as RGB
//   .pnm          P5 for IF_GRAY8, P6 for the others
//   .tif .tiff    like .png; LZW, or the source TIFF's compression
//   .webp         like .png; lossy at `quality` (default 92), or lossless
//                 for a lossless WebP source and no quality given
// Returns false with a message naming the file in `error` when the image or
// the path cannot be written; the target is then untouched.
bool SaveImageFile(const std::string& path, const unsigned char* pixels, unsigned width, unsigned height,
                   unsigned stride, ImageFormat format, int quality, std::string& error);

// A text entry of a PNG file (a tEXt chunk): a keyword of 1 to 79 printable
// Latin-1 characters with single spaces between words, and its text (no
// NUL). A save takes at most 64 of them.
struct ImageText {
    std::string key;
    std::string value;
};

// As above, with text entries, which only a PNG target can hold.
bool SaveImageFile(const std::string& path, const unsigned char* pixels, unsigned width, unsigned height,
                   unsigned stride, ImageFormat format, int quality, const std::vector<ImageText>& text,
                   std::string& error);

constexpr int kDefaultJpegQuality = 92;

// What SaveImageFile writes besides the pixels.
struct SaveOptions {
    int quality = 0;  // JPEG: 1..100, 0 or less for kDefaultJpegQuality
    ChromaSubsampling subsampling = ChromaSubsampling::Default;
    // JPEG: Huffman tables fitted to the image (about 2 % smaller, the same
    // pixels, 2.5 times the encode) instead of the standard ones.
    bool optimizeJpegCoding = false;
    // JPEG: baseline (Default or Baseline) or progressive.
    JpegScans jpegScans = JpegScans::Default;
    const ImageMetadata* metadata = nullptr;  // EXIF, ICC, XMP and text to carry
    // Text entries of the caller's own; refused for any target but PNG.
    const std::vector<ImageText>* text = nullptr;
    // An alpha plane for a gray or colour image: `height` rows of `width`
    // bytes, `alphaStride` apart. PNG, TIFF and WebP store it.
    const unsigned char* alpha = nullptr;
    unsigned alphaStride = 0;
    // How the source file was encoded, or null: a lossless WebP is saved as
    // a lossless WebP unless a quality is given, a TIFF keeps its
    // compression.
    const SourceEncoding* encoding = nullptr;
};

// As above, with metadata and alpha. What the target type cannot hold (PNM
// and metadata, JPEG and alpha, a JPEG segment's size limit) is left out and
// described in one line each in `warnings`; the save still succeeds.
bool SaveImageFile(const std::string& path, const unsigned char* pixels, unsigned width, unsigned height,
                   unsigned stride, ImageFormat format, const SaveOptions& options, std::vector<std::string>& warnings,
                   std::string& error);

// "PNG", "JPEG", "TIFF", "WEBP", "PGM", "PPM" or "PNM" for a path
// SaveImageFile can write, or an empty string with the reason in `error`.
std::string SaveTypeOf(const std::string& path, std::string& error);
