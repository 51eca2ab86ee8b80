// Vector passes of the separable bilateral filter, compiled for every
// instruction set Highway targets and dispatched at run time to the best one
// the processor has. Same windows, same integer sums, same quotients as the
// plain passes; only the order of the work differs.
//
// The weights are symmetric (the chooser checks it), so the weight of a pair
// of pixels d apart serves both ends of the pair: each pass first takes the
// pair weights P_d[j] = w(|p[j + d] - p[j]|) for d = 1..4 along its
// direction, four lookups per pixel instead of eight, and then every centre
// x sums w(0) p[x] + P_d[x] p[x + d] + P_d[x - d] p[x - d] over d.
//
// The pair weights are in BilateralPairWeights-inl.h, the means in
// BilateralMeans-inl.h; this file lays out their buffers along each pass.
#include <cstring>

#include "BilateralPassesFast.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast/BilateralPassesFast.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "BilateralMeans-inl.h"
#include "BilateralPairWeights-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kiv_fast_bilateral {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr std::size_t kRowChunk = 1024;
constexpr std::size_t kColumnStrip = 512;

// The row pass's buffers for one chunk of centres first .. first + n - 1.
// pairs[d][j] is P_d at column first - 4 + j.
struct RowBuffers {
    static constexpr std::size_t kPairStride = kRowChunk + kRadius;
    std::uint16_t pairs[kRadius + 1][kPairStride];
};

struct RowLayout {
    const std::uint8_t* taps;  // column first - 4
    const std::int16_t* pairs;

    RowLayout(const RowBuffers& buffers, const std::uint8_t* firstTap)
        : taps(firstTap), pairs(reinterpret_cast<const std::int16_t*>(buffers.pairs[0]))
    {
    }
    // Centre i reads column first + i + k - 4, element i + k.
    const std::uint8_t* Tap(std::size_t k) const { return taps + k; }
    // P_d at the centre for the tap d after it, at the tap for the one d
    // before it.
    const std::int16_t* Weight(std::size_t k) const
    {
        return pairs + (k > kRadius ? (k - kRadius) * RowBuffers::kPairStride + kRadius
                                    : (kRadius - k) * RowBuffers::kPairStride + k);
    }
};

void RowPass(const unsigned char* input, unsigned char* output, std::size_t width, std::size_t rows,
             const std::int32_t* weights, std::size_t taps)
{
    WeightTables tables;
    MakeWeightTables(weights, tables);
    RowBuffers buffers;
    PairWeightsAlongPass pairWeights[kRadius + 1];
    for (std::size_t y = 0; y < rows; ++y) {
        const unsigned char* in = input + y * width;
        unsigned char* out = output + y * width;
        if (taps >= width) {
            std::memcpy(out, in, width);
            continue;
        }
        const std::size_t end = width - kRadius;  // one past the last centre
        std::memcpy(out, in, kRadius);
        for (std::size_t first = kRadius; first < end; first += kRowChunk) {
            const std::size_t n = end - first < kRowChunk ? end - first : kRowChunk;
            // Columns first - 4 .. first + n + 3 are all in the row.
            for (std::size_t d = 1; d <= kRadius; ++d) {
                // Pairs (j, j + d) for j = first - 4 .. first + n - 1; the far
                // end stays below first + n + 4 <= width.
                pairWeights[d](in + first - kRadius + d, in + first - kRadius, buffers.pairs[d], n + kRadius, tables);
            }
            Means(RowLayout(buffers, in + first - kRadius), out + first, n, tables.centre);
        }
        std::memcpy(out + end, in + end, width - end);
    }
}

// The column pass's buffers for one strip of columns (starting at an even
// column, so that lanes and columns share their parity).
struct ColumnBuffers {
    // pairs[j % 5][d - 1]: P_d of row j, pairs of it and the row d below;
    // a centre needs those of its own row and of the 4 rows above.
    static constexpr std::size_t kPairSlots = kRadius + 1;
    std::uint16_t pairs[kPairSlots][kRadius][kColumnStrip];
};

struct ColumnLayout {
    const std::uint8_t* taps;  // row y - 4
    std::size_t width;
    const std::int16_t* after;                // P_1 of row y
    const std::int16_t* before[kRadius + 1];  // [d]: P_d of row y - d

    ColumnLayout(const ColumnBuffers& buffers, std::size_t y, const std::uint8_t* top, std::size_t stride)
        : taps(top),
          width(stride),
          after(reinterpret_cast<const std::int16_t*>(buffers.pairs[y % ColumnBuffers::kPairSlots][0]))
    {
        before[0] = nullptr;
        for (std::size_t d = 1; d <= kRadius; ++d) {
            before[d] =
                reinterpret_cast<const std::int16_t*>(buffers.pairs[(y - d) % ColumnBuffers::kPairSlots][d - 1]);
        }
    }
    // Tap k is row y - 4 + k.
    const std::uint8_t* Tap(std::size_t k) const { return taps + k * width; }
    const std::int16_t* Weight(std::size_t k) const
    {
        return k > kRadius ? after + (k - kRadius - 1) * kColumnStrip : before[kRadius - k];
    }
};

void ColumnPass(const unsigned char* work, unsigned char* output, std::size_t width, std::size_t rows,
                const std::int32_t* weights, std::size_t taps)
{
    if (taps >= rows) {
        return;
    }
    WeightTables tables;
    MakeWeightTables(weights, tables);
    ColumnBuffers buffers;
    PairWeightsAlongPass pairWeights[kRadius + 1];
    const std::size_t last = rows - 1 - kRadius;  // last centre row
    for (std::size_t left = 0; left < width; left += kColumnStrip) {
        const std::size_t n = width - left < kColumnStrip ? width - left : kColumnStrip;
        const auto row = [&](std::size_t y) { return work + y * width + left; };
        // Pairs of row j and the rows below it; rows + 1 >= taps + 1, so
        // every j + d here is a row of the plane.
        const auto addPairs = [&](std::size_t j) {
            for (std::size_t d = 1; d <= kRadius; ++d) {
                pairWeights[d](row(j + d), row(j), buffers.pairs[j % ColumnBuffers::kPairSlots][d - 1], n, tables);
            }
        };
        for (std::size_t j = 0; j < kRadius; ++j) {
            addPairs(j);
        }
        for (std::size_t y = kRadius; y <= last; ++y) {
            addPairs(y);
            Means(ColumnLayout(buffers, y, row(y - kRadius), width), output + y * width + left, n, tables.centre);
        }
    }
}

void Quotients(const std::uint32_t* sums, const std::uint32_t* weightSums, std::uint8_t* out, std::size_t n)
{
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<std::int32_t> d32;
    const hn::RebindToUnsigned<decltype(d32)> du32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const std::size_t N = hn::Lanes(d32);
    for (; i + N <= n; i += N) {
        const auto bits = QuotientBits(d32, hn::BitCast(d32, hn::LoadU(du32, sums + i)),
                                       hn::BitCast(d32, hn::LoadU(du32, weightSums + i)));
        hn::StoreU(hn::DemoteTo(d8, hn::And(bits, hn::Set(d32, 0xFFFF))), d8, out + i);
    }
#endif
    for (; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(sums[i] / weightSums[i]);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace kiv_fast_bilateral
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kiv_fast_bilateral {

HWY_EXPORT(RowPass);
HWY_EXPORT(ColumnPass);
HWY_EXPORT(Quotients);

namespace {

void DispatchRowPass(const unsigned char* input, unsigned char* output, std::size_t width, std::size_t rows,
                     const std::int32_t* weights, std::size_t taps)
{
    HWY_DYNAMIC_DISPATCH(RowPass)(input, output, width, rows, weights, taps);
}

void DispatchColumnPass(const unsigned char* work, unsigned char* output, std::size_t width, std::size_t rows,
                        const std::int32_t* weights, std::size_t taps)
{
    HWY_DYNAMIC_DISPATCH(ColumnPass)(work, output, width, rows, weights, taps);
}

const BilateralPassLoops kFastPasses = {DispatchRowPass, DispatchColumnPass};

}  // namespace
}  // namespace kiv_fast_bilateral

const BilateralPassLoops& FastBilateralPassLoops() { return kiv_fast_bilateral::kFastPasses; }

bool FastBilateralPassLoopsFit(const std::int32_t* weights, std::size_t taps)
{
    if (taps != 9) {
        return false;
    }
    // Symmetric weights in 1..1000: the sums stay below 2^24, the divisor
    // within 1..9000, where the float quotient is exact, and the weights and
    // their sums within 16-bit lanes.
    for (int d = 0; d <= 255; ++d) {
        if (weights[d] != weights[-d] || weights[d] < 1 || weights[d] > 1000) {
            return false;
        }
    }
    return true;
}

void FastBilateralQuotients(const std::uint32_t* sums, const std::uint32_t* weightSums, std::uint8_t* quotients,
                            std::size_t count)
{
    HWY_DYNAMIC_DISPATCH(kiv_fast_bilateral::Quotients)(sums, weightSums, quotients, count);
}

#endif  // HWY_ONCE
