// Metadata of a PNG file as libpng hands it over: which chunks the reader
// keeps, how they become ImageMetadata, and what libpng's warnings about
// skipped chunks mean for it.
#pragma once

#include <png.h>

#include <string>
#include <vector>

#include "ImageFiles.h"
#include "ImageMetadata.h"

// Sets the reader's limits on text and kept chunks and asks for the raw
// iCCP chunk (see PngIccChunk.h). Before png_read_info; raises no error.
void PreparePngMetadataReading(png_structp png);

// The metadata of the info structures before and after the image data, and
// a line for each of libpng's warnings (`libpngWarnings`) that says what
// was lost. Damaged blobs are dropped with a warning. Getters only: libpng
// raises no errors here.
void CollectPngMetadata(png_structp png, png_infop info, png_infop endInfo,
                        const std::vector<std::string>& libpngWarnings, ImageMetadata& metadata,
                        std::vector<std::string>& warnings);

// One chunk to write: its four-letter type and its data, without the
// length and CRC around them.
struct PngChunk {
    char type[5];
    std::vector<unsigned char> data;
};

// The chunks that carry `metadata` (may be null) and the caller's `text`
// (may be null, already checked) in a PNG of a gray (`gray`) or colour
// image: iCCP, eXIf, the XMP iTXt, then the texts, each once, all to be
// written between IHDR and IDAT. Written by us rather than by libpng so
// that each blob goes out as the same bytes it came in and nothing is
// renamed. What a PNG file cannot hold is left out with a line in
// `warnings`. Throws std::bad_alloc when memory runs out.
std::vector<PngChunk> PngMetadataChunks(const ImageMetadata* metadata, const std::vector<ImageText>* text, bool gray,
                                        std::vector<std::string>& warnings);
