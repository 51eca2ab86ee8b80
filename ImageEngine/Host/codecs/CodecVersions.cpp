#include "CodecVersions.h"

#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

std::string CodecVersions()
{
    std::string text = std::string("libpng ") + png_get_libpng_ver(nullptr) + "\n";
#if defined(LIBJPEG_TURBO_VERSION_NUMBER)
    // libjpeg-turbo has no run-time version call: the one built against.
    char jpeg[64];
    std::snprintf(jpeg, sizeof jpeg, "libjpeg-turbo %d.%d.%d (libjpeg API %d)\n",
                  LIBJPEG_TURBO_VERSION_NUMBER / 1000000, LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000,
                  LIBJPEG_TURBO_VERSION_NUMBER % 1000, JPEG_LIB_VERSION);
    text += jpeg;
#else
    text += "libjpeg API " + std::to_string(JPEG_LIB_VERSION) + "\n";
#endif
    text += std::string("zlib ") + zlibVersion() + "\n";
    return text;
}
