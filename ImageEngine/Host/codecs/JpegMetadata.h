// Metadata as JPEG marker segments, both ways, and the encoding a JPEG
// file's tables tell.
#pragma once

#include <string>
#include <vector>

#include "ImageMetadata.h"

// One JPEG marker segment as libjpeg saved it: marker code and payload
// without the length field.
struct JpegSegment {
    int marker;
    const unsigned char* data;
    std::size_t size;
};

// Turns a JPEG file's APP0 (JFIF density), APP1 (EXIF, XMP), APP2 (ICC,
// possibly in several pieces), APP13 (IPTC) and COM segments into metadata. Anything malformed is left out and
// described in `warnings`; nothing here fails.
void CollectJpegMetadata(const std::vector<JpegSegment>& segments, ImageMetadata& metadata,
                         std::vector<std::string>& warnings);

// Reads `bytes` as a run of marker segments (marker byte, big-endian length
// including itself, payload) and collects their metadata; the entry point
// for fuzzing the metadata checks with arbitrary input.
void CollectMetadataFromSegmentBytes(const unsigned char* bytes, std::size_t size, ImageMetadata& metadata,
                                     std::vector<std::string>& warnings);

struct OwnedJpegSegment {
    int marker;
    std::vector<unsigned char> data;  // payload without the length field
};

// The segments that carry `metadata`, in the order they belong after the
// start of the file: the JFIF header when there is a density, EXIF, XMP, the
// ICC pieces, the IPTC pieces, comments. What does not fit
// in a JPEG file is left out and described in `warnings`.
std::vector<OwnedJpegSegment> JpegSegmentsFor(const ImageMetadata& metadata, std::vector<std::string>& warnings);

// The quality 1..100 whose standard tables (as jpeg_set_quality scales them)
// are nearest to `luma` and `chroma` (64 values each, natural order; chroma
// may be null for a gray file).
int EstimateJpegQuality(const unsigned short* luma, const unsigned short* chroma);
