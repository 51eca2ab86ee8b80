// Estimating the quality a JPEG file was saved with from its quantisation
// tables: the quality whose scaled standard tables lie nearest.
#include <cstdio>

#include <jpeglib.h>

#include <cstdlib>

#include "JpegMetadata.h"

namespace {

// The example tables of the JPEG standard (Annex K), natural order.
const unsigned short kStandardLuma[64] = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99,
};
const unsigned short kStandardChroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

// The table jpeg_set_quality(quality, TRUE) would use, value by value.
long Distance(const unsigned short* table, const unsigned short* standard, int scale)
{
    long sum = 0;
    for (int i = 0; i < 64; ++i) {
        long value = (long(standard[i]) * scale + 50) / 100;
        value = value < 1 ? 1 : (value > 255 ? 255 : value);
        sum += std::labs(long(table[i]) - value);
    }
    return sum;
}

}  // namespace

int EstimateJpegQuality(const unsigned short* luma, const unsigned short* chroma)
{
    int best = 0;
    long bestDistance = -1;
    // From the top, so that of equally near qualities the highest wins:
    // tables clamped at 1 are the same for several high qualities.
    for (int quality = 100; quality >= 1; --quality) {
        const int scale = jpeg_quality_scaling(quality);
        long distance = Distance(luma, kStandardLuma, scale);
        if (chroma) {
            distance += Distance(chroma, kStandardChroma, scale);
        }
        if (bestDistance < 0 || distance < bestDistance) {
            best = quality;
            bestDistance = distance;
        }
    }
    return best;
}
