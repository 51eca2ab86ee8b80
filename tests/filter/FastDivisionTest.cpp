// The divisions of the vector kernels are exact for every operand pair that
// can reach them, on every instruction set they run on here.
//
// The write-back's factor k = new x 4096 / v and its rescale of each colour
// byte x <= v by (x k + 2048) >> 12, done in 16-bit lanes, are checked for
// every v, new value and x.
//
// The passes divide a weighted sum a by its weight sum b, 1 <= b <= 9000 and
// 0 <= a <= 255 b. A correctly rounded division is monotonic in a, so its
// truncation equals floor(a / b) for all a in [q b, (q + 1) b - 1] exactly
// when it does at both ends: checking both ends of every q for every b
// covers every pair. A block of divisors is also checked pair by pair.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "VectorTargets.h"

#if defined(KIV_FILTER_VECTOR_KERNELS)
#include "fast/BilateralPassesFast.h"
#include "ExpcorrTypes.h"
#include "ShadowHighlightStage.h"
#include "fast/ShadowHighlightStageFast.h"
#endif

namespace {

#if defined(KIV_FILTER_VECTOR_KERNELS)

struct Division {
    std::vector<std::uint32_t> sums;
    std::vector<std::uint32_t> weightSums;
    void Add(std::uint32_t a, std::uint32_t b)
    {
        sums.push_back(a);
        weightSums.push_back(b);
    }
    // Index of the first pair whose kernel quotient is wrong, or size().
    std::size_t FirstMismatch() const
    {
        std::vector<std::uint8_t> quotients(sums.size());
        FastBilateralQuotients(sums.data(), weightSums.data(), quotients.data(), sums.size());
        for (std::size_t i = 0; i < sums.size(); ++i) {
            if (quotients[i] != sums[i] / weightSums[i]) {
                return i;
            }
        }
        return sums.size();
    }
};

void ExpectExact(const Division& division)
{
    const std::size_t bad = division.FirstMismatch();
    ASSERT_EQ(bad, division.sums.size()) << division.sums[bad] << " / " << division.weightSums[bad]
                                         << " is not truncated exactly";
}

TEST(FastDivisionTest, PassQuotientIsExactAtBothEndsOfEveryQuotientForEveryDivisor)
{
    ForEachVectorTarget([] {
        Division division;
        for (std::uint32_t b = 1; b <= 9000; ++b) {
            for (std::uint32_t q = 0; q < 255; ++q) {
                division.Add(q * b, b);
                division.Add(q * b + b - 1, b);
            }
            division.Add(255 * b, b);
        }
        ExpectExact(division);
    });
}

TEST(FastDivisionTest, PassQuotientIsExactForEveryPairOfTheLargestDivisors)
{
    ForEachVectorTarget([] {
        for (std::uint32_t b = 8997; b <= 9000; ++b) {
            Division division;
            division.sums.reserve(255 * b + 1);
            division.weightSums.reserve(255 * b + 1);
            for (std::uint32_t a = 0; a <= 255 * b; ++a) {
                division.Add(a, b);
            }
            ExpectExact(division);
        }
    });
}

// The write-back factor new x 4096 / max(value, 1), every value and new value.
TEST(FastDivisionTest, WriteBackFactorIsExactForEveryValueAndNewValue)
{
    ForEachVectorTarget([] {
        std::vector<std::uint8_t> values;
        std::vector<std::uint8_t> newValues;
        for (unsigned v = 0; v < 256; ++v) {
            for (unsigned n = 0; n < 256; ++n) {
                values.push_back(static_cast<std::uint8_t>(v));
                newValues.push_back(static_cast<std::uint8_t>(n));
            }
        }
        std::vector<std::uint32_t> factors(values.size());
        FastRescaleFactors(values.data(), newValues.data(), factors.data(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::uint32_t divisor = values[i] ? values[i] : 1;
            ASSERT_EQ(factors[i], newValues[i] * 4096u / divisor)
                << "value " << int{values[i]} << " new value " << int{newValues[i]};
        }
    });
}

// Every colour byte x <= v of every value v with every new value, through
// the whole vector write-back against the plain lookup and write-back, in a
// 3-byte format and both 4-byte layouts: one row per v, pixel n (v + 1) + x
// with bytes x, v, x (, x) and surround n, the table mapping (v, s) to s.
TEST(FastDivisionTest, WriteBackRescaleIsExactForEveryColourByteValueAndNewValue)
{
    std::vector<unsigned char> table(256 * 256);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<unsigned char>(i % 256);
    }
    ForEachVectorTarget([&] {
        for (std::uint32_t format : {EC_FORMAT_RGB24, EC_FORMAT_XRGB32, EC_FORMAT_BGRX32}) {
            const std::size_t bpp = format == EC_FORMAT_RGB24 ? 3 : 4;
            for (unsigned v = 0; v < 256; ++v) {
                const std::size_t width = 256 * (v + 1);
                std::vector<unsigned char> image(width * bpp);
                std::vector<unsigned char> values(width, static_cast<unsigned char>(v));
                std::vector<unsigned char> surround(width);
                for (std::size_t i = 0; i < width; ++i) {
                    const unsigned char x = static_cast<unsigned char>(i % (v + 1));
                    for (std::size_t b = 0; b < bpp; ++b) {
                        image[i * bpp + b] = b == 1 ? static_cast<unsigned char>(v) : x;
                    }
                    surround[i] = static_cast<unsigned char>(i / (v + 1));
                }
                std::vector<unsigned char> plain = image;
                std::vector<unsigned char> newValues = surround;
                LookupNewValues(values.data(), newValues.data(), width, table.data());
                ASSERT_TRUE(
                    WriteBackNewValues(format, width, width * bpp, 1, values.data(), newValues.data(), plain.data()));
                ASSERT_TRUE(FastShadowHighlightStageLoops().applyNewValues(
                    format, width, width * bpp, 1, values.data(), surround.data(), table.data(), image.data()));
                for (std::size_t i = 0; i < image.size(); ++i) {
                    ASSERT_EQ(int{image[i]}, int{plain[i]})
                        << "format " << format << " value " << v << " new value " << i / bpp / (v + 1) << " byte "
                        << int{static_cast<unsigned char>(i / bpp % (v + 1))};
                }
            }
        }
    });
}

#endif

}  // namespace
