// The metadata of a TIFF file, which lies in its first directory beside the
// image's own tags: the ICC profile (tag 34675), XMP (700), IPTC (a
// Photoshop resource block in 34377, bare records in 33723), the resolution,
// and the tags of an EXIF block's IFD0 with its EXIF and GPS directories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ImageMetadata.h"
#include "TiffDirectory.h"

// Tags that describe the image data, which no EXIF block carries over.
bool IsTiffImageTag(std::uint16_t tag);

// What the directory at `ifd0` of `file` holds besides the image. Damaged
// parts are left out with a warning each.
void CollectTiffMetadata(const TiffSource& file, std::uint64_t ifd0, ImageMetadata& metadata,
                         std::vector<std::string>& warnings);

// The byte order a TIFF file carrying `exif` is written in: the block's,
// so that its values are copied unchanged.
bool ExifIsBigEndian(const std::vector<unsigned char>& exif);

// Whether `exif` (a checked block) states the image's resolution.
bool ExifHasResolution(const std::vector<unsigned char>& exif);

// Adds `metadata` and the resolution to the finished TIFF file on `fd`
// (`size` bytes, written in the byte order ExifIsBigEndian chose): a new
// first directory at the end of the file with the image's entries and the
// metadata's, which the header then points to. What a TIFF file does not
// hold (an EXIF thumbnail, texts) is left out with a warning each.
bool AddTiffMetadata(int fd, std::uint64_t size, const ImageMetadata& metadata, std::vector<std::string>& warnings,
                     std::string& reason);
