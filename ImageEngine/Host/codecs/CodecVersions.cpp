/*
 * Builds the report in one string, a newline-ended line per library in fixed order, unpacking
 * numeric versions into dotted form and cutting libtiff's banner down to its number.
 */
#include "CodecVersions.h"

#include <cstdio>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <zlib.h>

std::string CodecVersions()
{
    std::string text = std::string("libpng ") + png_get_libpng_ver(nullptr) + "\n";
#if defined(LIBJPEG_TURBO_VERSION_NUMBER)
    // libjpeg-turbo has no run-time version call: the one built against.
    char jpeg[64];
    // Minor and patch take three decimal digits each: 2001005 prints as 2.1.5.
    std::snprintf(jpeg, sizeof jpeg, "libjpeg-turbo %d.%d.%d (libjpeg API %d)\n",
                  LIBJPEG_TURBO_VERSION_NUMBER / 1000000, LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000,
                  LIBJPEG_TURBO_VERSION_NUMBER % 1000, JPEG_LIB_VERSION);
    text += jpeg;
#else
    text += "libjpeg API " + std::to_string(JPEG_LIB_VERSION) + "\n";
#endif
    text += std::string("zlib ") + zlibVersion() + "\n";
    // "LIBTIFF, Version 4.5.0\nCopyright ...": the version only.
    const std::string tiff = TIFFGetVersion();
    const std::size_t version = tiff.find("Version ");
    const std::size_t end = tiff.find('\n');
    // Steps over the 8 characters of "Version "; if they are absent, the first line is kept from
    // its start.
    const std::size_t from = version == std::string::npos ? 0 : version + 8;
    // substr takes a length, hence end - from; without a newline the rest is taken.
    text += "libtiff " + tiff.substr(from, end == std::string::npos ? std::string::npos : end - from) + "\n";
    // libwebp: 0xMMmmpp.
    const auto webp = [](int v) {
        // Shifts bind tighter than &, so 0x010203 gives 1.2.3.
        return std::to_string(v >> 16) + "." + std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF);
    };
    text += "libwebp " + webp(WebPGetDecoderVersion()) + " (encoder " + webp(WebPGetEncoderVersion()) + ")\n";
    text += std::string("libheif ") + heif_get_version() + "\n";
    return text;
}
