// The word-at-a-time counting loops and the byte-at-a-time reference loops
// against a byte-by-byte count: every format, widths on both sides of each
// unrolled group, padded strides, the pre-adjustment, uniform and noisy
// content.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "CountingSupport.h"

namespace {

using namespace counting;

const PreAdjustment kPreAdjustments[] = {{0, 0}, {40, 0}, {-25, 60}, {0, 100}, {10, -100}};

// `rows` rows of `width` pixels from `fill`, `padding` bytes of 0xFD after
// each row but the last. The buffer ends with the last pixel, so a read
// past it is an error under AddressSanitizer, and a counted padding byte
// shows as counts at 0xFD.
template <typename Fill>
std::vector<unsigned char> Band(const FormatBytes& f, std::uint32_t width, unsigned long rows, unsigned padding,
                                Fill fill)
{
    const std::size_t rowBytes = std::size_t{width} * f.bytesPerPixel;
    std::vector<unsigned char> band((rows - 1) * (rowBytes + padding) + rowBytes, 0xFD);
    for (unsigned long y = 0; y < rows; ++y) {
        for (std::size_t i = 0; i < rowBytes; ++i) {
            band[y * (rowBytes + padding) + i] = fill();
        }
    }
    return band;
}

void ExpectBothPathsCount(const FormatBytes& f, const std::vector<unsigned char>& band, std::uint32_t width,
                          unsigned long rows, std::uint32_t stride, PreAdjustment pre, unsigned long bandRows)
{
    const Histograms expected = NaiveCount(f, band.data(), width, rows, stride, pre);
    for (bool plain : {false, true}) {
        EXPECT_EQ(Analyse(f, band.data(), width, rows, stride, pre, bandRows, plain), expected)
            << f.name << " width " << width << " rows " << rows << " stride " << stride << " pre-adjustment "
            << pre.brightness << "/" << pre.contrast << (plain ? " plain" : " default") << " path";
    }
}

TEST(CountingPathsTest, EveryWidthStrideAndPreAdjustmentCountsAsByteByByte)
{
    std::mt19937 random(7);
    std::vector<std::uint32_t> widths;
    for (std::uint32_t w = 1; w <= 70; ++w) {
        widths.push_back(w);
    }
    widths.insert(widths.end(), {127, 255, 1001});
    for (const FormatBytes& f : kFormats) {
        for (std::uint32_t width : widths) {
            for (unsigned long rows : {1ul, 3ul}) {
                for (unsigned padding : {0u, 1u, 7u}) {
                    const std::vector<unsigned char> band =
                        Band(f, width, rows, padding, [&] { return static_cast<unsigned char>(random()); });
                    const std::uint32_t stride = width * f.bytesPerPixel + padding;
                    for (PreAdjustment pre : kPreAdjustments) {
                        ExpectBothPathsCount(f, band, width, rows, stride, pre, rows);
                    }
                }
            }
        }
    }
}

TEST(CountingPathsTest, NoiseInSeveralBandsCountsAsByteByByte)
{
    std::mt19937 random(11);
    for (const FormatBytes& f : kFormats) {
        const std::uint32_t width = 641;
        const unsigned long rows = 97;
        const std::vector<unsigned char> band =
            Band(f, width, rows, 3, [&] { return static_cast<unsigned char>(random()); });
        for (PreAdjustment pre : {PreAdjustment{0, 0}, PreAdjustment{-25, 60}}) {
            ExpectBothPathsCount(f, band, width, rows, width * f.bytesPerPixel + 3, pre, 8);
        }
    }
}

// Every pixel at one level: all counts of a channel in one bin, the
// adjusted level's when there is a pre-adjustment.
TEST(CountingPathsTest, UniformImagePutsEveryCountInOneBin)
{
    for (const FormatBytes& f : kFormats) {
        for (unsigned char value : {0, 131, 255}) {
            for (PreAdjustment pre : {PreAdjustment{0, 0}, PreAdjustment{40, 0}}) {
                const std::uint32_t width = 1003;
                const unsigned long rows = 70;
                const std::vector<unsigned char> band = Band(f, width, rows, 5, [&] { return value; });
                const std::uint32_t stride = width * f.bytesPerPixel + 5;
                Histograms expected{};
                for (int c = 0; c < 3; ++c) {
                    expected[c][std::min(value + pre.brightness, 255)] = width * rows;
                }
                for (bool plain : {false, true}) {
                    EXPECT_EQ(Analyse(f, band.data(), width, rows, stride, pre, 16, plain), expected)
                        << f.name << " level " << int{value} << " brightness " << pre.brightness
                        << (plain ? " plain" : " default") << " path";
                }
            }
        }
    }
}

}  // namespace
