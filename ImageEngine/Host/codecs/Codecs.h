// The per-type readers and writers behind ImageFiles.h.
//
// Each works on an open stream and reports failure as a reason without the
// file name ("truncated PNG data"); LoadImageFile.cpp and SaveImageFile.cpp
// add the name. A reader
// leaves `image` untouched when it fails. A writer reads `source` only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "JpegMetadata.h"

// An image to write, already checked: known format, width and height within
// the limits, stride at least one row of pixels.
struct SourceImage {
    const unsigned char* pixels;
    unsigned width;
    unsigned height;
    std::size_t stride;
    ImageFormat format;
    // A separate alpha plane (one byte per pixel, rows alphaStride apart) to
    // store with a gray or colour image, or null.
    const unsigned char* alpha = nullptr;
    std::size_t alphaStride = 0;
};

// PNG and JPEG, decoded straight into `storage` (an arithmetic-coded JPEG,
// whose claimed size cannot be checked against its data, is copied in once
// complete); what the file carries besides goes to `extras`.
bool ReadPng(std::FILE* file, ImageStorage& storage, ImageFileExtras& extras, std::string& reason);
bool ReadJpeg(std::FILE* file, ImageStorage& storage, ImageFileExtras& extras, std::string& reason);
// Binary PGM (P5) and PPM (P6) with maxval 255, read straight into `storage`.
bool ReadPnm(std::FILE* file, ImageStorage& storage, std::string& reason);

// `metadata` may be null; `text` (may be null) are the caller's own tEXt
// entries. Chunks libpng refuses to write are reported in `warnings`.
bool WritePng(std::FILE* file, const SourceImage& source, const ImageMetadata* metadata,
              const std::vector<ImageText>* text, std::vector<std::string>& warnings, std::string& reason);
// `segments` are written right after the start of the file; Huffman tables
// fitted to the image with `optimizeCoding`, the standard ones otherwise;
// progressive scans with `progressive` (whose tables are always fitted).
bool WriteJpeg(std::FILE* file, const SourceImage& source, int quality, ChromaSubsampling subsampling,
               bool optimizeCoding, bool progressive, const std::vector<OwnedJpegSegment>& segments,
               std::string& reason);
// P5 when `gray`, otherwise P6.
bool WritePnm(std::FILE* file, const SourceImage& source, bool gray, std::string& reason);

// The one warning of a file whose samples have more than 8 bits.
inline std::string ReducedToEightBitsWarning(unsigned bits)
{
    return std::to_string(bits) + "-bit samples reduced to 8 bits (the engine's bitmaps hold 8 bits a sample)";
}

// Sizes a codec's pixel or row buffer; false with the reason "out of memory"
// when the memory cannot be had.
inline bool ResizeBuffer(std::vector<unsigned char>& buffer, std::size_t bytes, std::string& reason)
{
    try {
        buffer.resize(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
}

// Bytes between the stream's position and the end of the file.
std::uint64_t BytesLeft(std::FILE* file);

// The reason a PNG header is refused whose image data (width x height at
// bitDepth x channels bits a pixel, Adam7 when `interlaced`) cannot fit in
// the `left` bytes after it once inflated, or an empty string.
std::string CheckPngDataFits(std::uint32_t width, std::uint32_t height, int bitDepth, int channels, bool interlaced,
                             std::uint64_t left);

// Walks a PNG file's chunk headers and refuses a chunk that claims more
// bytes than the file holds: libpng allocates a text chunk's claimed length
// before it reads it, so without this a few bytes could reserve gigabytes.
// Leaves the stream at the start.
bool CheckPngChunkLengths(std::FILE* file, std::string& reason);

// Grows `pixels`, rows of `stride` bytes of an image `totalRows` high, to
// hold at least `rows` rows, so that a reader's storage follows the rows the
// file delivers instead of what its header claims; false with the reason
// "out of memory" when the memory cannot be had.
bool GrowRowBuffer(std::vector<unsigned char>& pixels, std::size_t stride, std::size_t rows, std::size_t totalRows,
                   std::string& reason);

// The reason a decoded size is refused, or an empty string when
// width x height pixels may be allocated.
std::string CheckImageSize(std::uint64_t width, std::uint64_t height);
