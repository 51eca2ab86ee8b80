// WebP and HEIF hold colour only; a gray image comes back from them with
// R = G = B in every pixel, and is handed over gray again.
#include <cstring>

#include "TiffWebpHeifCodecs.h"

bool AllPixelsGray(const unsigned char* pixels, std::size_t count, unsigned bytesPerPixel)
{
    // Differences are gathered without a branch per pixel; rows at a time,
    // so that a colour image stops early.
    constexpr std::size_t kChunk = 4096;
    for (std::size_t start = 0; start < count; start += kChunk) {
        const std::size_t end = start + kChunk < count ? start + kChunk : count;
        unsigned differences = 0;
        for (std::size_t i = start; i < end; ++i) {
            const unsigned char* p = pixels + i * bytesPerPixel;
            differences |= static_cast<unsigned>(p[0] ^ p[1]) | static_cast<unsigned>(p[1] ^ p[2]);
        }
        if (differences != 0) {
            return false;
        }
    }
    return true;
}

bool DeliverColourPixels(const std::vector<unsigned char>& pixels, unsigned width, unsigned height, bool alpha,
                         ImageStorage& storage, bool& grayWithAlpha, std::string& reason)
{
    const std::size_t count = std::size_t(width) * height;
    const bool gray = AllPixelsGray(pixels.data(), count, alpha ? 4 : 3);
    const ImageFormat format = alpha ? IF_BGRX32 : gray ? IF_GRAY8 : IF_RGB24;
    unsigned char* rows = storage.Allocate(width, height, width * BytesPerPixel(format), format);
    if (!rows) {
        reason = "out of memory";
        return false;
    }
    if (format == IF_GRAY8) {
        for (std::size_t i = 0; i < count; ++i) {
            rows[i] = pixels[3 * i];
        }
    } else {
        std::memcpy(rows, pixels.data(), pixels.size());
    }
    grayWithAlpha = alpha && gray;
    return true;
}
