// The readers and writers of TIFF (libtiff), WebP (libwebp) and HEIC/AVIF
// (libheif, reading only), beside those of Codecs.h and under its rules: a
// reason without the file name; the pixels to `storage`, allocated once
// the file's header has been checked, the rest to `extras`; `source` only
// read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Codecs.h"

constexpr int kDefaultWebpQuality = 92;

// Gray, RGB and RGBA with 8 or 16 bits a sample, in strips or tiles,
// contiguous or in planes; uncompressed, PackBits, LZW, Deflate or JPEG. 16
// bits are scaled to 8 with one warning. Only the first image of the file.
bool ReadTiff(std::FILE* file, ImageStorage& storage, ImageFileExtras& extras, std::string& reason);

// `compression` is a libtiff COMPRESSION_ code of the ones ReadTiff takes,
// or 0 for LZW; `quality` serves JPEG compression.
struct TiffSettings {
    int compression = 0;
    int quality = 0;
};
bool WriteTiff(std::FILE* file, const SourceImage& source, const TiffSettings& settings,
               const ImageMetadata* metadata, std::vector<std::string>& warnings, std::string& reason);

// Still WebP, lossy or lossless, with its ICC, EXIF and XMP chunks. An
// image whose every pixel is gray is handed over gray.
bool ReadWebp(std::FILE* file, ImageStorage& storage, ImageFileExtras& extras, std::string& reason);
// Lossy at `quality` (1..100), or lossless.
struct WebpSettings {
    int quality = kDefaultWebpQuality;
    bool lossless = false;
};
bool WriteWebp(std::FILE* file, const SourceImage& source, const WebpSettings& settings,
               const ImageMetadata* metadata, std::vector<std::string>& warnings, std::string& reason);

// The quality 1..100 whose quantiser libwebp's encoder would choose nearest
// to the one of the VP8 frame `bytes` (the payload of a "VP8 " chunk), or 0
// when the frame header cannot be read.
int EstimateWebpQuality(const unsigned char* bytes, std::size_t size);

// HEIC and AVIF: the primary image, 8 bits, with its EXIF, ICC and XMP.
bool ReadHeif(std::FILE* file, ImageStorage& storage, ImageFileExtras& extras, std::string& reason);

// The whole of `file` from its start, at most `limit` bytes (a longer file
// is refused); false with a reason when it cannot be read.
bool ReadWholeFile(std::FILE* file, std::uint64_t limit, std::vector<unsigned char>& bytes, std::string& reason);

// Whether each of the `count` pixels of `bytesPerPixel` bytes (RGB, or
// BGRA) at `pixels` has equal colour samples: a file type without gray
// images stores gray ones so.
bool AllPixelsGray(const unsigned char* pixels, std::size_t count, unsigned bytesPerPixel);
// Hands `pixels` (packed RGB, or BGRA when `alpha`) to `storage`: as gray
// when every pixel is, with `grayWithAlpha` set for gray BGRA. False with
// the reason "out of memory" when the storage cannot be had.
bool DeliverColourPixels(const std::vector<unsigned char>& pixels, unsigned width, unsigned height, bool alpha,
                         ImageStorage& storage, bool& grayWithAlpha, std::string& reason);
