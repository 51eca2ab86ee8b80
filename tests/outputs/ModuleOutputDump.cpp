// Prints what the module computes from a fixed set of images and records, one
// line each: digests of CExpcorrFilter::Apply's output for every pixel format
// and a range of records, and the record CDefineExpcorrParams suggests for
// each image. Built for two targets (natively and for Windows, run under
// Wine), the outputs must be identical: the module's results may not depend
// on the platform's integer widths or on how it evaluates doubles.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "DefineExpcorrParams.h"
#include "ExpcorrFilter.h"

namespace {

const std::uint32_t kWidth = 97;
const std::uint32_t kHeight = 41;
const unsigned long kBandRows = 7;  // the last band is shorter

std::uint64_t Digest(const std::vector<unsigned char>& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char b : bytes) {
        hash = (hash ^ b) * 1099511628211ull;
    }
    return hash;
}

// A diagonal gradient from `low` to `high`, or with `splitPercent` set, that
// share of each row near `low` and the rest near `high` (a backlit scene);
// with noise of its own generator (the standard distributions are not the
// same in every library), in every byte of every row, padding included.
std::vector<unsigned char> MakeImage(std::uint32_t stride, int low, int high, int splitPercent, std::uint32_t seed)
{
    std::vector<unsigned char> image(static_cast<std::size_t>(stride) * kHeight);
    std::uint32_t state = seed;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t b = 0; b < stride; ++b) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            int level = 0;
            if (splitPercent > 0) {
                level = static_cast<int>(b * 100 / stride) < splitPercent ? low : high;
            } else {
                level = low + (high - low) * static_cast<int>(b + y * 3) / static_cast<int>(stride + kHeight * 3);
            }
            const int value = level + noise;
            image[static_cast<std::size_t>(y) * stride + b] = static_cast<unsigned char>(value < 0     ? 0
                                                                                         : value > 255 ? 255
                                                                                                       : value);
        }
    }
    return image;
}

tagECFILTERINFO NoCorrection()
{
    tagECFILTERINFO record{};
    record.gamma = 1.0;
    record.channelGamma[0] = record.channelGamma[1] = record.channelGamma[2] = 1.0;
    return record;
}

std::vector<tagECFILTERINFO> Records()
{
    std::vector<tagECFILTERINFO> records;
    tagECFILTERINFO r = NoCorrection();
    records.push_back(r);
    r.brightness = 25;
    r.contrast = 40;
    r.gamma = 2.2;
    records.push_back(r);
    r = NoCorrection();
    r.shadows = 40;
    records.push_back(r);
    r.highlights = 60;
    r.brightness = -10;
    r.contrast = -30;
    r.gamma = 0.8;
    records.push_back(r);
    r = NoCorrection();
    r.invert = 1;
    r.shadows = 100;
    r.highlights = 100;
    records.push_back(r);
    r = NoCorrection();
    r.channelBrightness[0] = 12;
    r.channelContrast[1] = -20;
    r.channelGamma[2] = 1.7;
    r.channelShadows[0] = 35;
    r.channelHighlights[2] = 45;
    records.push_back(r);
    return records;
}

struct Scene {
    const char* name;
    int low, high, splitPercent;
};
const Scene kScenes[] = {{"dark", 0, 90, 0},    {"full", 0, 255, 0},     {"bright", 150, 255, 0},
                         {"flat", 120, 126, 0}, {"backlit", 8, 250, 75}, {"shadowed", 12, 140, 55}};

const struct {
    int brightness, contrast;
} kPreAdjustments[] = {{0, 0}, {30, -20}};

}  // namespace

int main()
{
    const std::vector<tagECFILTERINFO> records = Records();
    for (std::uint32_t format = EC_FORMAT_XRGB32; format <= EC_FORMAT_GRAY8; ++format) {
        const std::uint32_t stride = kWidth * ECBytesPerPixel(format) + 3;
        tagECIMAGEINFO image{};
        image.format = format;
        image.width = kWidth;
        image.height = kHeight;
        image.stride = stride;
        std::uint32_t seed = 7 + format;
        for (const Scene& scene : kScenes) {
            const std::vector<unsigned char> source =
                MakeImage(stride, scene.low, scene.high, scene.splitPercent, seed++);
            for (const auto& pre : kPreAdjustments) {
                for (std::size_t r = 0; r < records.size(); ++r) {
                    tagECFILTERINFO record = records[r];
                    CExpcorrFilter filter;
                    if (filter.Create(&record, &image, pre.brightness, pre.contrast) != 1) {
                        std::printf("apply f=%u %s create failed\n", format, scene.name);
                        return 1;
                    }
                    std::vector<unsigned char> destination(source.size(), 0xA5);
                    for (unsigned long y = 0; y < kHeight; y += kBandRows) {
                        const unsigned long rows = y + kBandRows <= kHeight ? kBandRows : kHeight - y;
                        const std::size_t offset = static_cast<std::size_t>(y) * stride;
                        if (filter.Apply(rows, source.data() + offset, y == 0 ? EC_STAGE_FIRST : EC_STAGE_MIDDLE,
                                         destination.data() + offset) != rows) {
                            std::printf("apply f=%u %s record %zu failed\n", format, scene.name, r);
                            return 1;
                        }
                    }
                    std::printf("apply f=%u %s pre=%d,%d record %zu %016" PRIx64 "\n", format, scene.name,
                                pre.brightness, pre.contrast, r, Digest(destination));
                }

                CDefineExpcorrParams analysis;
                analysis.Create(&image, pre.brightness, pre.contrast);
                for (unsigned long y = 0; y < kHeight; y += kBandRows) {
                    const unsigned long rows = y + kBandRows <= kHeight ? kBandRows : kHeight - y;
                    analysis.AddData(rows, source.data() + static_cast<std::size_t>(y) * stride,
                                     y == 0 ? EC_STAGE_FIRST : EC_STAGE_MIDDLE);
                }
                tagECFILTERINFO s = NoCorrection();
                analysis.GetFilterInfo(&s);
                std::printf(
                    "suggest f=%u %s pre=%d,%d b=%d c=%d g=%a h=%d s=%d i=%d ch=%d,%d,%d/%d,%d,%d/%a,%a,%a/"
                    "%d,%d,%d/%d,%d,%d\n",
                    format, scene.name, pre.brightness, pre.contrast, s.brightness, s.contrast, s.gamma, s.highlights,
                    s.shadows, s.invert, s.channelBrightness[0], s.channelBrightness[1], s.channelBrightness[2],
                    s.channelContrast[0], s.channelContrast[1], s.channelContrast[2], s.channelGamma[0],
                    s.channelGamma[1], s.channelGamma[2], s.channelShadows[0], s.channelShadows[1], s.channelShadows[2],
                    s.channelHighlights[0], s.channelHighlights[1], s.channelHighlights[2]);
            }
        }
    }
    return 0;
}
