// The metadata checks on arbitrary bytes: the input is read as a run of
// marker segments (marker byte, big-endian length, payload), as a JPEG
// file's header holds them, and collected into metadata.
//
// Checked beyond the sanitizers:
// - whatever is kept passes its own check again (EXIF, ICC, XMP);
// - what is kept can be written back as JPEG segments and collected again
//   unchanged (the ICC pieces re-split and reassembled), or is named in a
//   warning when it does not fit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "ImageMetadata.h"
#include "JpegMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ImageMetadata metadata;
    std::vector<std::string> warnings;
    CollectMetadataFromSegmentBytes(data, size, metadata, warnings);
    FUZZ_CHECK(metadata.exif.empty() || CheckExif(metadata.exif.data(), metadata.exif.size()).empty(),
               "kept EXIF fails its check");
    FUZZ_CHECK(metadata.icc.empty() || CheckIcc(metadata.icc.data(), metadata.icc.size()).empty(),
               "kept ICC profile fails its check");
    FUZZ_CHECK(metadata.xmp.empty() || CheckXmp(metadata.xmp).empty(), "kept XMP fails its check");

    std::vector<std::string> writeWarnings;
    const std::vector<OwnedJpegSegment> segments = JpegSegmentsFor(metadata, writeWarnings);
    std::vector<std::uint8_t> stream;
    for (const OwnedJpegSegment& segment : segments) {
        const std::size_t length = segment.data.size() + 2;
        FUZZ_CHECK(length <= 0xFFFF, "a segment of %zu bytes", length);
        stream.push_back(static_cast<std::uint8_t>(segment.marker));
        stream.push_back(static_cast<std::uint8_t>(length >> 8));
        stream.push_back(static_cast<std::uint8_t>(length));
        stream.insert(stream.end(), segment.data.begin(), segment.data.end());
    }
    ImageMetadata again;
    std::vector<std::string> againWarnings;
    CollectMetadataFromSegmentBytes(stream.data(), stream.size(), again, againWarnings);
    FUZZ_CHECK(againWarnings.empty(), "rewritten metadata gave a warning: %s", againWarnings.front().c_str());
    FUZZ_CHECK(again.icc == metadata.icc, "the ICC profile changed through JPEG segments");
    FUZZ_CHECK(again.exif == metadata.exif || !writeWarnings.empty(), "EXIF changed through JPEG segments");
    FUZZ_CHECK(again.xmp == metadata.xmp || !writeWarnings.empty(), "XMP changed through JPEG segments");
    return 0;
}
