// The image data stream cut into strips: however the strips fall (a row
// each, a few rows, the whole image), the pieces form one zlib stream that
// inflates, with its checksum, to the same filtered rows, and every piece
// but the last has the size asked for. One-row strips end at every bit
// position of a byte, so each way the stored block joining two strips can
// fall is taken.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "PngImageData.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Collected {
    Bytes stream;
    std::vector<std::size_t> pieces;
};

bool Collect(void* context, const unsigned char* bytes, std::size_t count)
{
    auto* collected = static_cast<Collected*>(context);
    collected->stream.insert(collected->stream.end(), bytes, bytes + count);
    collected->pieces.push_back(count);
    return true;
}

Bytes Inflate(const Bytes& stream, std::size_t expected)
{
    Bytes out(expected + 16);
    uLongf size = out.size();
    if (uncompress(out.data(), &size, stream.data(), stream.size()) != Z_OK) {
        return Bytes();
    }
    out.resize(size);
    return out;
}

TEST(PngImageData, StripsJoinIntoOneStreamOfTheSameRows)
{
    struct Image {
        unsigned width, height;
        ImageFormat format;
        bool smooth;
        bool alpha;
    };
    for (const Image image : {Image{97, 61, IF_RGB24, false, false}, Image{40, 90, IF_GRAY8, true, false},
                              Image{33, 70, IF_BGRX32, false, false}, Image{50, 45, IF_GRAY8, false, true}}) {
        SCOPED_TRACE(std::to_string(image.width) + "x" + std::to_string(image.height) + " format " +
                     std::to_string(image.format));
        const unsigned stride = image.width * BytesPerPixel(image.format);
        const Bytes pixels = PatternImage(image.width, image.height, stride, image.format, image.smooth);
        const Bytes alpha = PatternImage(image.width, image.height, image.width, IF_GRAY8, !image.smooth);
        SourceImage source{pixels.data(), image.width, image.height, stride, image.format};
        if (image.alpha) {
            source.alpha = alpha.data();
            source.alphaStride = image.width;
        }
        const FileLayout layout =
            image.alpha ? LayoutWithAlpha(image.format) : LayoutFor(image.format, true);
        const std::size_t rowBytes = std::size_t(image.width) * BytesPerFilePixel(layout) + 1;
        const std::size_t filtered = rowBytes * image.height;
        Bytes whole;
        for (const std::size_t strip : {filtered, rowBytes, 3 * rowBytes, 7 * rowBytes + 5, rowBytes / 2}) {
            SCOPED_TRACE(strip);
            PngImageData data;
            std::string reason;
            ASSERT_TRUE(data.Prepare(source, layout, 100, strip, reason)) << reason;
            Collected collected;
            ASSERT_TRUE(data.Encode(Collect, &collected)) << data.Failure();
            for (std::size_t i = 0; i + 1 < collected.pieces.size(); ++i) {
                EXPECT_EQ(collected.pieces[i], 100u);
            }
            const Bytes rows = Inflate(collected.stream, filtered);
            ASSERT_EQ(rows.size(), filtered);
            if (whole.empty()) {
                whole = rows;
            }
            EXPECT_TRUE(rows == whole);
            // A second encode with the same buffers gives the same stream.
            Collected again;
            ASSERT_TRUE(data.Encode(Collect, &again));
            EXPECT_TRUE(again.stream == collected.stream);
        }
    }
}

bool StopAtOnce(void*, const unsigned char*, std::size_t) { return false; }

TEST(PngImageData, ASinkThatStopsEndsTheEncode)
{
    const Bytes pixels = PatternImage(20, 20, 60, IF_RGB24);
    const SourceImage source{pixels.data(), 20, 20, 60, IF_RGB24};
    PngImageData data;
    std::string reason;
    ASSERT_TRUE(data.Prepare(source, FileLayout::Rgb, 16, 1 << 20, reason)) << reason;
    EXPECT_FALSE(data.Encode(StopAtOnce, nullptr));
}

}  // namespace
