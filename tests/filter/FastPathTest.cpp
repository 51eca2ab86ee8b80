// The faster loops give the same bytes as the plain reference loops, on every
// instruction set they were built for that this processor runs: the
// smoothing on random, extreme and smooth planes of many sizes (below,
// around and across each vector and block size), and whole Apply calls of
// every format with master-only and per-channel tables, padded rows and
// several bands (the photographs: FastPathPhotographTest.cpp).
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "BilateralPasses.h"
#include "ExpcorrFilterTestAccess.h"
#include "FilterPathChoice.h"
#include "FastPathSupport.h"
#include "FilterTestSupport.h"
#include "SmoothingFilter.h"
#include "VectorTargets.h"

#if defined(KIV_FILTER_VECTOR_KERNELS)
#include "fast/BilateralPassesFast.h"
#include "ShadowHighlightStage.h"
#include "fast/ShadowHighlightStageFast.h"
#endif

namespace {

using namespace fast_path;

// The smoothing on the plain loops or on the vector ones.
std::vector<unsigned char> SmoothOn(bool plain, SmoothingFilter& f, const std::vector<unsigned char>& plane,
                                    unsigned long width, unsigned long rows)
{
    ForcePlainFilterPath(plain);
    return f.Smooth(plane, width, rows);
}

enum class Content { Random, Extreme, Gentle, Moderate, Wide, Patchy };

// Random bytes; only 0 and 255; small steps around a slow ramp, where the
// differences stay below 16 (the first byte tables); levels 100..131, whose
// differences stay below 32; levels 100..163, below 64 (every byte table,
// no gather); or patches of random and of gentle content, so that the
// passes meet runs of both and change how they look the weights up.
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
        } else if (content == Content::Wide) {
            b = static_cast<unsigned char>(100 + (b & 63));
        } else if (content == Content::Patchy && ((i % width) / 48 + (i / width) / 16) % 2 == 0) {
            b = static_cast<unsigned char>(100 + (i % width) / 8 + (b & 7));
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
        // Around the vector sizes, the column strips (512) and the row chunks
        // (1024 centres, 1032 columns).
        for (unsigned long w : {127ul, 128ul, 129ul, 255ul, 256ul, 257ul, 264ul, 511ul, 512ul, 513ul, 519ul, 520ul,
                                521ul, 1001ul, 1031ul, 1032ul, 1033ul, 1040ul, 2100ul}) {
            widths.push_back(w);
        }
        const unsigned long rows[] = {1, 9, 10, 11, 17, 30};
        std::uint32_t seed = 1;
        for (unsigned long w : widths) {
            for (unsigned long n : rows) {
                for (Content content : {Content::Random, Content::Extreme, Content::Gentle, Content::Moderate,
                                        Content::Wide, Content::Patchy}) {
                    const std::vector<unsigned char> plane = Plane(content, w, n, seed++);
                    ASSERT_EQ(SmoothOn(false, s, plane, w, n), SmoothOn(true, s, plane, w, n))
                        << w << " x " << n << " content " << static_cast<int>(content);
                }
            }
        }
    });
}

#if defined(KIV_FILTER_VECTOR_KERNELS)

// Range weights centred on difference 0, for the passes called directly.
struct WeightTable {
    const char* name;
    std::int32_t table[511];
    const std::int32_t* centred() const { return table + 255; }
};

WeightTable MakeWeightTable(const char* name, std::int32_t (*weight)(int d))
{
    WeightTable w{name, {}};
    for (int d = -255; d <= 255; ++d) {
        w.table[d + 255] = weight(d < 0 ? -d : d);
    }
    return w;
}

// Every kind of weight table the vector passes take must give the plain
// bytes: weights of the larger differences that fit one byte (so that they
// are looked up in byte tables) in any order, and weights that do not (so
// that those differences are gathered), on content whose differences cover
// 0..255 in both directions.
TEST(FastPathTest, PassesMatchThePlainOnesForEveryWeightTableTheyTake)
{
    const WeightTable tables[] = {
        MakeWeightTable("constant 1000 (no weight fits one byte)", [](int) { return 1000; }),
        MakeWeightTable("falling by 3 a level (one byte from 249 on)", [](int d) { return 1000 - 3 * d; }),
        MakeWeightTable("one byte from 64 on, in no order",
                        [](int d) { return d < 64 ? 1000 - 11 * d : 1 + (d * 97) % 255; }),
        MakeWeightTable("one byte from 64 on but for 200", [](int d) { return d == 200 ? 256
                                                                              : d < 64 ? 900
                                                                                       : 30; }),
        MakeWeightTable("below 256 everywhere, 1 at most differences", [](int d) { return d % 7 == 0 ? 255 : 1; }),
    };
    const BilateralPassLoops& fast = FastBilateralPassLoops();
    const BilateralPassLoops& plain = PlainBilateralPassLoops();
    ForEachVectorTarget([&] {
        std::uint32_t seed = 900;
        for (const WeightTable& weights : tables) {
            ASSERT_TRUE(FastBilateralPassLoopsFit(weights.centred(), 9)) << weights.name;
            for (unsigned long w : {9ul, 10ul, 31ul, 33ul, 64ul, 100ul, 520ul, 1040ul}) {
                for (unsigned long n : {9ul, 10ul, 23ul}) {
                    for (Content content : {Content::Random, Content::Extreme, Content::Gentle, Content::Wide}) {
                        const std::vector<unsigned char> plane = Plane(content, w, n, seed++);
                        std::vector<unsigned char> expected(plane.size(), 0xCD);
                        std::vector<unsigned char> actual(plane.size(), 0xCD);
                        plain.rowPass(plane.data(), expected.data(), w, n, weights.centred(), 9);
                        fast.rowPass(plane.data(), actual.data(), w, n, weights.centred(), 9);
                        ASSERT_EQ(actual, expected) << "row pass, " << weights.name << ", " << w << " x " << n;
                        plain.columnPass(plane.data(), expected.data(), w, n, weights.centred(), 9);
                        fast.columnPass(plane.data(), actual.data(), w, n, weights.centred(), 9);
                        ASSERT_EQ(actual, expected) << "column pass, " << weights.name << ", " << w << " x " << n;
                    }
                }
            }
        }
    });
}

TEST(FastPathTest, PassesRefuseWeightTablesOutsideTheirRange)
{
    const WeightTable refused[] = {
        MakeWeightTable("a weight above 1000", [](int d) { return d == 3 ? 1001 : 500; }),
        MakeWeightTable("a weight of 0", [](int d) { return d == 255 ? 0 : 500; }),
    };
    for (const WeightTable& weights : refused) {
        EXPECT_FALSE(FastBilateralPassLoopsFit(weights.centred(), 9)) << weights.name;
    }
    WeightTable asymmetric = MakeWeightTable("asymmetric", [](int) { return 500; });
    asymmetric.table[255 - 7] = 499;
    EXPECT_FALSE(FastBilateralPassLoopsFit(asymmetric.centred(), 9));
    const WeightTable fine = MakeWeightTable("fine", [](int) { return 500; });
    EXPECT_FALSE(FastBilateralPassLoopsFit(fine.centred(), 7));
}

#endif  // KIV_FILTER_VECTOR_KERNELS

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

#if defined(KIV_FILTER_VECTOR_KERNELS)
// The write-back alone, against the plain lookup and write-back: every
// format, widths below, around and across each vector size and the blocks
// the vector loop takes its new values and factors in (every width up to
// 70, then around 128, 256 and 512 pixels), rows of odd padding that must
// stay untouched, passed-through bytes above the value and black pixels.
TEST(FastPathTest, WriteBackMatchesThePlainLoopsAroundEveryVectorAndBlockSize)
{
    const std::vector<unsigned char> table = RandomBytes(256 * 256, 77);
    std::vector<std::uint32_t> widths;
    for (std::uint32_t w = 1; w <= 70; ++w) {
        widths.push_back(w);
    }
    for (std::uint32_t w : {127u, 128u, 129u, 255u, 256u, 257u, 287u, 288u, 289u, 511u, 512u, 513u, 600u}) {
        widths.push_back(w);
    }
    ForEachVectorTarget([&] {
        std::uint32_t seed = 900;
        for (std::uint32_t format = 0; format < 6; ++format) {
            const std::size_t bpp = kBytesPerPixel[format];
            for (std::uint32_t width : widths) {
                const std::size_t stride = width * bpp + 5;
                const std::size_t rows = 3;
                std::vector<unsigned char> image = RandomBytes(stride * rows, seed++);
                for (std::size_t y = 0; y < rows; ++y) {
                    for (std::size_t x = (y + seed) % 7; x < width; x += 7) {
                        // Black in every colour byte; the passed-through
                        // byte (if any) keeps its level.
                        for (std::size_t b = 0; b < bpp; ++b) {
                            image[y * stride + x * bpp + b] &= format < 3 && b == (format == 1 ? 3u : 0u) ? 0xFF : 0;
                        }
                    }
                }
                std::vector<unsigned char> values(std::size_t{width} * rows);
                ASSERT_TRUE(BuildValuePlane(format, width, stride, rows, image.data(), values.data()));
                const std::vector<unsigned char> surround = RandomBytes(values.size(), seed++);

                std::vector<unsigned char> plain = image;
                std::vector<unsigned char> newValues = surround;
                LookupNewValues(values.data(), newValues.data(), newValues.size(), table.data());
                ASSERT_TRUE(
                    WriteBackNewValues(format, width, stride, rows, values.data(), newValues.data(), plain.data()));
                std::vector<unsigned char> fast = image;
                std::vector<unsigned char> fastSurround = surround;
                ASSERT_TRUE(FastShadowHighlightStageLoops().applyNewValues(
                    format, width, stride, rows, values.data(), fastSurround.data(), table.data(), fast.data()));
                ASSERT_EQ(fast, plain) << "format " << format << ", width " << width;
            }
        }
    });
}
#endif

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

}  // namespace
