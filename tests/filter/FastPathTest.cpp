// The faster loops give the same bytes as the plain reference loops, on every
// instruction set they were built for that this processor runs: the
// smoothing on random, extreme and smooth planes of many sizes (below,
// around and across each vector and block size), and whole Apply calls of
// every format with master-only and per-channel tables, padded rows, several
// bands, and the real photographs when they are there.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "ExpcorrFilterTestAccess.h"
#include "FilterPathChoice.h"
#include "FilterTestSupport.h"
#include "ImageFiles.h"
#include "SmoothingFilter.h"
#include "VectorTargets.h"

namespace {

// Restores the default choice whatever the test does.
struct PlainPathGuard {
    ~PlainPathGuard() { ForcePlainFilterPath(false); }
};

// The smoothing on the plain loops or on the vector ones.
std::vector<unsigned char> SmoothOn(bool plain, SmoothingFilter& f, const std::vector<unsigned char>& plane,
                                    unsigned long width, unsigned long rows)
{
    ForcePlainFilterPath(plain);
    return f.Smooth(plane, width, rows);
}

enum class Content { Random, Extreme, Gentle, Moderate };

// Random bytes; only 0 and 255; small steps around a slow ramp, where the
// differences stay below 16 (the first byte tables); or levels 100..131,
// whose differences stay below 32 (both pairs of byte tables, no gather).
std::vector<unsigned char> Plane(Content content, std::size_t width, std::size_t rows, std::uint32_t seed)
{
    std::vector<unsigned char> plane = RandomBytes(width * rows, seed);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        unsigned char& b = plane[i];
        if (content == Content::Extreme) {
            b = b < 128 ? 0 : 255;
        } else if (content == Content::Gentle) {
            b = static_cast<unsigned char>(100 + (i % width) / 8 + (b & 7));
        } else if (content == Content::Moderate) {
            b = static_cast<unsigned char>(100 + (b & 31));
        }
    }
    return plane;
}

TEST(FastPathTest, SmoothingMatchesThePlainPassesOnManySizes)
{
    PlainPathGuard guard;
    ForEachVectorTarget([] {
        SmoothingFilter s;
        std::vector<unsigned long> widths;
        for (unsigned long w = 1; w <= 70; ++w) {
            widths.push_back(w);
        }
        for (unsigned long w : {127ul, 128ul, 129ul, 255ul, 256ul, 257ul, 264ul, 519ul, 520ul, 521ul, 1001ul}) {
            widths.push_back(w);
        }
        const unsigned long rows[] = {1, 9, 10, 11, 17, 30};
        std::uint32_t seed = 1;
        for (unsigned long w : widths) {
            for (unsigned long n : rows) {
                for (Content content : {Content::Random, Content::Extreme, Content::Gentle, Content::Moderate}) {
                    const std::vector<unsigned char> plane = Plane(content, w, n, seed++);
                    ASSERT_EQ(SmoothOn(false, s, plane, w, n), SmoothOn(true, s, plane, w, n))
                        << w << " x " << n << " content " << static_cast<int>(content);
                }
            }
        }
    });
}

const unsigned kBytesPerPixel[] = {4, 4, 4, 3, 3, 1};

struct Tables {
    const char* name;
    void (*fill)(tagECFILTERINFO& info);
};

const Tables kTables[] = {
    {"shadows and highlights only", [](tagECFILTERINFO& info) { info.shadows = 50, info.highlights = 40; }},
    {"master table", [](tagECFILTERINFO& info) { info.shadows = 30, info.brightness = 10, info.gamma = 1.2; }},
    {"per-channel tables",
     [](tagECFILTERINFO& info) {
         info.highlights = 60, info.gamma = 1.3, info.channelContrast[1] = 20, info.channelGamma[2] = 0.8;
         info.channelShadows[0] = 70;
     }},
    {"tone only", [](tagECFILTERINFO& info) { info.contrast = 20, info.channelBrightness[0] = -30; }},
};

// Apply over `rows` rows in bands of `bandRows`, on the given path.
std::vector<unsigned char> Correct(const std::vector<unsigned char>& source, const tagECFILTERINFO& record,
                                   std::uint32_t format, std::uint32_t width, std::uint32_t stride, unsigned long rows,
                                   unsigned long bandRows, bool plain)
{
    tagECFILTERINFO info = record;
    Image image(format, width, static_cast<std::uint32_t>(rows), stride);
    CExpcorrFilter filter;
    EXPECT_EQ(filter.Create(&info, &image.info, 0, 0), 1);
    ForcePlainFilterPath(plain);
    std::vector<unsigned char> out(source.size(), 0xEE);
    for (unsigned long row = 0; row < rows; row += bandRows) {
        const unsigned long n = std::min(bandRows, rows - row);
        EXPECT_EQ(filter.Apply(n, source.data() + row * stride, row == 0 ? EC_STAGE_FIRST : EC_STAGE_MIDDLE,
                               out.data() + row * stride),
                  n);
    }
    return out;
}

TEST(FastPathTest, ApplyMatchesThePlainPathForEveryFormatAndTableChoice)
{
    PlainPathGuard guard;
    ForEachVectorTarget([] {
        const std::uint32_t widths[] = {1, 3, 4, 5, 7, 8, 9, 10, 15, 16, 17, 31, 32, 33, 63, 64, 65, 130, 257, 300};
        std::uint32_t seed = 500;
        for (std::uint32_t format = 0; format < 6; ++format) {
            for (const Tables& tables : kTables) {
                DefaultRecord record;
                tables.fill(record.info);
                for (std::uint32_t width : widths) {
                    const std::uint32_t stride = width * kBytesPerPixel[format] + 3;
                    const unsigned long rows = 23;
                    const std::vector<unsigned char> source = RandomBytes(stride * rows, seed++);
                    ASSERT_EQ(Correct(source, record.info, format, width, stride, rows, 12, false),
                              Correct(source, record.info, format, width, stride, rows, 12, true))
                        << "format " << format << ", " << tables.name << ", width " << width;
                }
            }
        }
    });
}

// Every level in every byte of a pixel, so that each entry of each table is
// looked up on the vector path.
TEST(FastPathTest, EveryLevelOfEveryByteMatchesThePlainPath)
{
    PlainPathGuard guard;
    ForEachVectorTarget([] {
        for (std::uint32_t format = 0; format < 6; ++format) {
            const std::uint32_t width = 256;
            const std::uint32_t stride = width * kBytesPerPixel[format];
            const unsigned long rows = 12;
            std::vector<unsigned char> source(std::size_t{stride} * rows);
            for (std::size_t i = 0; i < source.size(); ++i) {
                const std::size_t x = (i % stride) / kBytesPerPixel[format];
                const std::size_t byte = i % kBytesPerPixel[format];
                source[i] = static_cast<unsigned char>(x * (2 * byte + 1) + i / stride);
            }
            for (const Tables& tables : kTables) {
                DefaultRecord record;
                tables.fill(record.info);
                ASSERT_EQ(Correct(source, record.info, format, width, stride, rows, rows, false),
                          Correct(source, record.info, format, width, stride, rows, rows, true))
                    << "format " << format << ", " << tables.name;
            }
        }
    });
}

// One photograph in the layout of a format code (gray: the first channel).
std::vector<unsigned char> InFormat(const DecodedImage& photo, std::uint32_t format, std::uint32_t stride)
{
    static const int kChannelBytes[6][3] = {{1, 2, 3}, {2, 1, 0}, {3, 2, 1}, {0, 1, 2}, {2, 1, 0}, {0, -1, -1}};
    const unsigned sourceBpp = photo.stride / photo.width;
    std::vector<unsigned char> pixels(std::size_t{stride} * photo.height, 0x77);
    for (unsigned y = 0; y < photo.height; ++y) {
        for (unsigned x = 0; x < photo.width; ++x) {
            const unsigned char* p = photo.pixels.data() + std::size_t{y} * photo.stride + x * sourceBpp;
            unsigned char* q = pixels.data() + std::size_t{y} * stride + x * kBytesPerPixel[format];
            for (int c = 0; c < 3; ++c) {
                if (kChannelBytes[format][c] >= 0) {
                    q[kChannelBytes[format][c]] = p[sourceBpp >= 3 ? c : 0];
                }
            }
        }
    }
    return pixels;
}

TEST(FastPathTest, RealPhotographsMatchThePlainPathInEveryFormat)
{
    const std::string folder = KIV_SAMPLE_DIR;
    std::vector<DecodedImage> photos;
    for (const char* name : {"astronaut.png", "camera.png", "chelsea.png", "coffee.png", "rocket.jpg"}) {
        DecodedImage photo;
        std::string error;
        if (LoadImageFile(folder + "/" + name, photo, error)) {
            photos.push_back(std::move(photo));
        }
    }
    if (photos.empty()) {
        GTEST_SKIP() << "no photographs in " << folder << " (KIV_SAMPLE_DIR)";
    }
    // Each format with one of the table choices in turn, so that every
    // photograph meets several; the plain result once, the vector one on
    // every instruction set.
    PlainPathGuard guard;
    std::size_t choice = 0;
    for (const DecodedImage& photo : photos) {
        for (std::uint32_t format = 0; format < 6; ++format) {
            const Tables& tables = kTables[choice++ % std::size(kTables)];
            DefaultRecord record;
            tables.fill(record.info);
            const std::uint32_t stride = photo.width * kBytesPerPixel[format];
            const std::vector<unsigned char> source = InFormat(photo, format, stride);
            // Bands as the script functions cut them: a fiftieth of the height.
            const unsigned long band = photo.height / 50 < 8 ? photo.height : photo.height / 50;
            const std::vector<unsigned char> plain =
                Correct(source, record.info, format, photo.width, stride, photo.height, band, true);
            ForEachVectorTarget([&] {
                ASSERT_EQ(Correct(source, record.info, format, photo.width, stride, photo.height, band, false), plain)
                    << photo.width << " x " << photo.height << " format " << format << ", " << tables.name;
            });
        }
    }
}

}  // namespace
