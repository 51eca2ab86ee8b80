// Metadata of a PNG file as libpng hands it over: which chunks the reader
// keeps, how they become ImageMetadata, and what libpng's warnings about
// skipped chunks mean for it.
#pragma once

#include <png.h>

#include <string>
#include <vector>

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
