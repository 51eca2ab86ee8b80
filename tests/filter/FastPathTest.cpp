// The faster loops give the same bytes as the plain reference loops: the
// smoothing on random and extreme planes of many sizes, and whole Apply
// calls of every format.
#include <gtest/gtest.h>

#include <vector>

#include "ExpcorrFilterTestAccess.h"
#include "FilterPathChoice.h"
#include "FilterTestSupport.h"
#include "SmoothingFilter.h"

namespace {

// Restores the default choice whatever the test does.
struct PlainPathGuard {
    ~PlainPathGuard() { ForcePlainFilterPath(false); }
};

// The smoothing on the plain loops or on the fastest the machine has.
std::vector<unsigned char> SmoothOn(bool plain, SmoothingFilter& f, const std::vector<unsigned char>& plane,
                                    unsigned long width, unsigned long rows)
{
    ForcePlainFilterPath(plain);
    return f.Smooth(plane, width, rows);
}

std::vector<unsigned char> ExtremePlane(std::size_t count, std::uint32_t seed)
{
    std::vector<unsigned char> plane = RandomBytes(count, seed);
    for (unsigned char& b : plane) {
        b = b < 128 ? 0 : 255;
    }
    return plane;
}

TEST(FastPathTest, SmoothingMatchesThePlainPassesOnManySizes)
{
    PlainPathGuard guard;
    SmoothingFilter s;
    const unsigned long widths[] = {1,  8,  9,  10, 11, 15, 16, 17, 18,  19,  20,  23,
                                    24, 25, 31, 32, 33, 63, 64, 65, 100, 257, 1001};
    const unsigned long rows[] = {1, 9, 10, 11, 17, 30};
    std::uint32_t seed = 1;
    for (unsigned long w : widths) {
        for (unsigned long n : rows) {
            for (int kind = 0; kind < 2; ++kind) {
                const std::vector<unsigned char> plane = kind ? ExtremePlane(w * n, seed) : RandomBytes(w * n, seed);
                ++seed;
                ASSERT_EQ(SmoothOn(false, s, plane, w, n), SmoothOn(true, s, plane, w, n))
                    << w << " x " << n << (kind ? " extreme" : " random");
            }
        }
    }
}

TEST(FastPathTest, ApplyMatchesThePlainPathForEveryFormat)
{
    PlainPathGuard guard;
    const unsigned bytesPerPixel[] = {4, 4, 4, 3, 3, 1};
    const std::uint32_t widths[] = {1, 9, 10, 17, 33, 130};
    std::uint32_t seed = 500;
    for (std::uint32_t format = 0; format < 6; ++format) {
        for (std::uint32_t width : widths) {
            const std::uint32_t stride = width * bytesPerPixel[format] + 3;
            const unsigned long rows = 23;
            const std::vector<unsigned char> source = RandomBytes(stride * rows, seed++);
            DefaultRecord record;
            record.info.shadows = 50;
            record.info.highlights = 40;
            record.info.gamma = 1.3;
            record.info.channelContrast[1] = 20;
            Image image(format, width, rows, stride);
            CExpcorrFilter filter;
            ASSERT_EQ(filter.Create(&record.info, &image.info, 0, 0), 1);
            std::vector<unsigned char> fast(source.size(), 0xEE);
            std::vector<unsigned char> plain(source.size(), 0xEE);
            ForcePlainFilterPath(false);
            ASSERT_EQ(filter.Apply(rows, source.data(), EC_STAGE_FIRST, fast.data()), rows);
            ForcePlainFilterPath(true);
            ASSERT_EQ(filter.Apply(rows, source.data(), EC_STAGE_FIRST, plain.data()), rows);
            ASSERT_EQ(fast, plain) << "format " << format << " width " << width;
        }
    }
}

}  // namespace
