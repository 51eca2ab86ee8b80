// The quality and chroma subsampling a JPEG was saved with, found again on
// loading, and the options that choose them on saving.
#include <gtest/gtest.h>

#include <string>

#include "CodecTestSupport.h"
#include "Exiftool.h"
#include "ImageFiles.h"
#include "MetadataTestSupport.h"

namespace {

// Luma's sampling factors (h << 4 | v) and the chroma ones, from the frame
// header.
struct Sampling {
    // Both fields are -1 when no frame header was found, a value no packed pair of factors can
    // take.
    int luma;
    int chroma;
};

// Walks the raw segments instead of asking the loader, so a writer and a reader sharing one
// mistake cannot hide it. Marker 0xC0 alone is accepted, so a progressive file, whose frame header
// is 0xC2, gives {-1, -1}.
Sampling SamplingInFile(const Bytes& file)
{
    for (const RawSegment& s : JpegSegmentsOf(file)) {
        // The payload holds precision, height, width and, at index 5, the component count, then
        // three bytes per component (id, factors, quantization table): 9 bytes for gray, 15 for
        // three components.
        if (s.marker == 0xC0 && s.payload.size() >= 6u + 3u * s.payload[5]) {
            const int components = s.payload[5];
            // The factors follow the component's id: index 7 for luma, index 10 for the second
            // component. Gray has no second one, so its chroma is 0.
            return {s.payload[6 + 1], components == 3 ? s.payload[6 + 3 + 1] : 0};
        }
    }
    return {-1, -1};
}

struct Encoding {
    const char* name;
    ChromaSubsampling subsampling;
    // Horizontal factor in the high nibble: 0x21 is two luma samples across and one down for each
    // chroma sample.
    int lumaFactors;
};

TEST(JpegEncoding, QualityAndSubsamplingAreFoundAgainOnLoading)
{
    ScratchDir dir;
    const Bytes rgb = PatternImage(48, 32, 48 * 3, IF_RGB24, true);
    const Encoding encodings[] = {
        {"444", ChromaSubsampling::S444, 0x11},
        {"422", ChromaSubsampling::S422, 0x21},
        {"420", ChromaSubsampling::S420, 0x22},
        {"default", ChromaSubsampling::Default, 0x22},
    };
    for (const Encoding& encoding : encodings) {
        // The quality must come back as exactly the number asked for, so telling 50 from 51 or 99
        // from 100 matters here.
        for (int quality : {1, 10, 35, 50, 51, 75, 85, 90, 92, 95, 99, 100}) {
            const std::string path = dir.File(std::string(encoding.name) + "-" + std::to_string(quality) + ".jpg");
            SaveOptions options;
            options.quality = quality;
            options.subsampling = encoding.subsampling;
            std::vector<std::string> warnings;
            std::string error;
            ASSERT_TRUE(SaveImageFile(path, rgb.data(), 48, 32, 48 * 3, IF_RGB24, options, warnings, error)) << error;
            const Sampling sampling = SamplingInFile(ReadBytes(path));
            EXPECT_EQ(sampling.luma, encoding.lumaFactors) << path;
            // Chroma stays at 1x1 in every case; the subsampling shows in luma's larger factors.
            EXPECT_EQ(sampling.chroma, 0x11) << path;

            DecodedImage image;
            ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
            EXPECT_TRUE(image.encoding.jpeg);
            EXPECT_EQ(image.encoding.quality, quality) << path;
            // Default is a request and not something a color file can report: it is written as
            // 4:2:0 and must be read back as S420.
            const ChromaSubsampling expected =
                encoding.subsampling == ChromaSubsampling::Default ? ChromaSubsampling::S420 : encoding.subsampling;
            EXPECT_EQ(image.encoding.subsampling, expected) << path;
        }
    }
}

TEST(JpegEncoding, GrayFilesHaveAQualityAndNoSubsampling)
{
    ScratchDir dir;
    const Bytes gray = PatternImage(40, 24, 40, IF_GRAY8, true);
    for (int quality : {20, 80, 97}) {
        const std::string path = dir.File("gray" + std::to_string(quality) + ".jpg");
        SaveOptions options;
        options.quality = quality;
        options.subsampling = ChromaSubsampling::S444;  // no chroma to sample
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(SaveImageFile(path, gray.data(), 40, 24, 40, IF_GRAY8, options, warnings, error)) << error;
        DecodedImage image;
        ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
        EXPECT_EQ(image.format, IF_GRAY8);
        EXPECT_EQ(image.encoding.quality, quality);
        // The S444 asked for above must leave no trace: with one component, the loader reports
        // Default.
        EXPECT_EQ(image.encoding.subsampling, ChromaSubsampling::Default);
    }
}

TEST(JpegEncoding, OtherFilesCarryNoJpegEncoding)
{
    ScratchDir dir;
    const Bytes rgb = PatternImage(8, 8, 24, IF_RGB24);
    std::string error;
    for (const char* name : {"a.png", "a.ppm"}) {
        ASSERT_TRUE(SaveImageFile(dir.File(name), rgb.data(), 8, 8, 24, IF_RGB24, 0, error)) << error;
        DecodedImage image;
        ASSERT_TRUE(LoadImageFile(dir.File(name), image, error)) << error;
        EXPECT_FALSE(image.encoding.jpeg) << name;
        // Zero means that no quality is known; the saves in these tests use 1 to 100.
        EXPECT_EQ(image.encoding.quality, 0) << name;
    }
}

// Progressive scans when asked for, one sequential scan otherwise; the
// reader tells them apart, and so does an independent one.
TEST(JpegEncoding, ProgressiveWhenAskedForAndTold)
{
    ScratchDir dir;
    const Bytes rgb = PatternImage(40, 24, 40 * 3, IF_RGB24, true);
    for (const JpegScans scans : {JpegScans::Default, JpegScans::Baseline, JpegScans::Progressive}) {
        // Each round overwrites the same file, so all checks on it have to come before the next
        // save.
        const std::string path = dir.File("scans.jpg");
        SaveOptions options;
        options.jpegScans = scans;
        options.quality = 80;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(SaveImageFile(path, rgb.data(), 40, 24, 40 * 3, IF_RGB24, options, warnings, error)) << error;
        DecodedImage image;
        ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
        // Default must give the same result as Baseline, so only the explicit request counts as
        // progressive.
        const bool progressive = scans == JpegScans::Progressive;
        EXPECT_EQ(image.encoding.progressive, progressive);
        EXPECT_EQ(image.encoding.quality, 80);
        // Exiftool's numeric values follow the frame marker: 0 for baseline (0xC0), 2 for
        // progressive (0xC2).
        EXPECT_EQ(ExiftoolTag(path, "EncodingProcess"), progressive ? "2" : "0");
    }
}

}  // namespace
