// Metadata fixtures and an independent look into files: small but complete
// EXIF, ICC and XMP blobs, JPEG and PNG files with raw segments or chunks
// spliced in, and scanners that list what a written file holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A `width` x `height` RGB pattern saved by the codecs as `path` (its
// extension names the type), with no metadata; throws when it cannot be.
void WritePlainFile(const std::string& path, unsigned width, unsigned height);

// A little-endian TIFF block: IFD0 with Orientation `orientation` and a
// pointer to an EXIF IFD (DateTimeOriginal), then IFD1 with a 16-byte
// thumbnail.
Bytes MakeExif(unsigned orientation = 6);
// A profile of `size` bytes (at least 144): a valid header, one tag covering
// the rest, patterned contents.
Bytes MakeIcc(std::size_t size);
std::string MakeXmp();

struct RawSegment {
    int marker;  // 0xE1, 0xE2, 0xFE ...
    Bytes payload;
};
// JPEG `file` with `segments` inserted right after its start marker.
Bytes SpliceJpegSegments(const Bytes& file, const std::vector<RawSegment>& segments);
// Every segment before the first scan, in file order.
std::vector<RawSegment> JpegSegmentsOf(const Bytes& file);
// APP1 "Exif\0\0" + exif, APP1 XMP, the APP2 ICC pieces (each of at most
// `piece` bytes of profile, numbered as given by `order`, 1-based).
RawSegment ExifSegment(const Bytes& exif);
RawSegment XmpSegment(const std::string& xmp);
std::vector<RawSegment> IccSegments(const Bytes& icc, std::size_t piece = 65519);

struct RawChunk {
    std::string type;
    Bytes data;
};
// PNG `file` with `chunks` (CRCs computed) inserted right after IHDR.
Bytes SplicePngChunks(const Bytes& file, const std::vector<RawChunk>& chunks);
std::vector<RawChunk> PngChunksOf(const Bytes& file);
RawChunk IccpChunk(const Bytes& icc);
RawChunk ItxtChunk(const std::string& keyword, const std::string& text);
// The profile inside an iCCP chunk's data, inflated.
Bytes InflateIccp(const Bytes& data);
