// Vector passes of the separable bilateral filter, compiled for every
// instruction set Highway targets and dispatched at run time to the best one
// the processor has. Same windows, same integer sums, same quotients as the
// plain passes; only the order of the work differs.
//
// The weights are symmetric (the chooser checks it), so the weight of a pair
// of pixels d apart serves both ends of the pair: each pass first takes the
// pair weights P_d[j] = w(|p[j + d] - p[j]|) for d = 1..4 along its
// direction, four lookups per pixel instead of eight, and then every centre
// x sums w(0) p[x] + P_d[x] p[x + d] + P_d[x - d] p[x - d] over d. Groups
// whose differences are all below 64 look their weights up in byte shuffle
// tables (low and high byte of the 10-bit weight, four tables of 16 entries
// each); only the others gather from the 256-entry table. The pair weights
// (at most 1000) are kept in 16-bit lanes: half the stores and loads, and
// the ring of the column pass fits the first-level cache.
//
// The quotient is a single-precision division truncated toward zero: the
// sums are integers below 2^24, exact in float, and for divisors up to 9000
// the truncated float quotient is the integer quotient (checked exhaustively
// by the filter tests through FastBilateralQuotients).
#include <cstring>

#include "BilateralPassesFast.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "BilateralPassesFast.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kiv_fast_bilateral {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr std::size_t kRadius = 4;  // nine taps
constexpr std::size_t kRowChunk = 512;
constexpr std::size_t kColumnStrip = 256;
constexpr std::size_t kRing = 8;  // rows of pair weights kept per distance: d + 1 <= 5 needed
constexpr int kByteTables = 4;    // differences below 64 are looked up in shuffle tables (PairWeights)

struct WeightTables {
    std::uint32_t byDifference[256];  // w(|d|)
    // Low and high bytes of w(d) for d = 0..63, 16 differences a table.
    alignas(16) std::uint8_t low[kByteTables][16];
    alignas(16) std::uint8_t high[kByteTables][16];
    std::uint32_t centre;
};

void MakeWeightTables(const std::int32_t* weights, WeightTables& tables)
{
    for (int d = 0; d < 256; ++d) {
        tables.byDifference[d] = static_cast<std::uint32_t>(weights[d]);
    }
    for (int d = 0; d < 16 * kByteTables; ++d) {
        tables.low[d / 16][d % 16] = static_cast<std::uint8_t>(weights[d] & 0xFF);
        tables.high[d / 16][d % 16] = static_cast<std::uint8_t>(weights[d] >> 8);
    }
    tables.centre = static_cast<std::uint32_t>(weights[0]);
}

// out[i] = w(|a[i] - b[i]|) for i < n. The choice between the byte tables
// and the gather is made for a whole vector of byte differences at once, so
// that it changes rarely along a row: a choice per few pixels would be
// mispredicted often on detailed content.
void PairWeights(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t* out, std::size_t n,
                 const WeightTables& tables)
{
    const hn::ScalableTag<std::uint32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const hn::Rebind<std::int32_t, decltype(d32)> di32;
    const hn::Rebind<std::uint16_t, decltype(d32)> d16Narrow;
    const hn::ScalableTag<std::uint8_t> dBytes;
    const std::size_t N = hn::Lanes(d32);
    const std::size_t groupLanes = hn::Lanes(dBytes);  // 4 N
    const std::int32_t* table = reinterpret_cast<const std::int32_t*>(tables.byDifference);
    HWY_ALIGN std::uint8_t differences[HWY_MAX_BYTES];
#if HWY_TARGET != HWY_SCALAR
    // Named vectors, not arrays: scalable vector types cannot be array elements.
    using VBytes = hn::Vec<decltype(dBytes)>;
    HWY_ALIGN std::uint8_t lowBytes[HWY_MAX_BYTES];
    HWY_ALIGN std::uint8_t highBytes[HWY_MAX_BYTES];
    const auto low0 = hn::LoadDup128(dBytes, tables.low[0]);
    const auto low1 = hn::LoadDup128(dBytes, tables.low[1]);
    const auto low2 = hn::LoadDup128(dBytes, tables.low[2]);
    const auto low3 = hn::LoadDup128(dBytes, tables.low[3]);
    const auto high0 = hn::LoadDup128(dBytes, tables.high[0]);
    const auto high1 = hn::LoadDup128(dBytes, tables.high[1]);
    const auto high2 = hn::LoadDup128(dBytes, tables.high[2]);
    const auto high3 = hn::LoadDup128(dBytes, tables.high[3]);
    const auto fifteen = hn::Set(dBytes, 15);
    const auto sixteen = hn::Set(dBytes, 16);
    const auto thirtyTwo = hn::Set(dBytes, 32);
    const auto sixtyFour = hn::Set(dBytes, 64);
    // The byte of w(d) from four tables: bits 0..3 of d index a table, bits
    // 4 and 5 choose it.
    const auto lookUp = [](VBytes t0, VBytes t1, VBytes t2, VBytes t3, VBytes index, hn::Mask<decltype(dBytes)> second,
                           hn::Mask<decltype(dBytes)> upper) {
        const auto below32 = hn::IfThenElse(second, hn::TableLookupBytes(t1, index), hn::TableLookupBytes(t0, index));
        const auto from32 = hn::IfThenElse(second, hn::TableLookupBytes(t3, index), hn::TableLookupBytes(t2, index));
        return hn::IfThenElse(upper, from32, below32);
    };
#endif
    std::size_t i = 0;
    for (; i + groupLanes <= n; i += groupLanes) {
        const auto va = hn::LoadU(dBytes, a + i);
        const auto vb = hn::LoadU(dBytes, b + i);
        const auto diff = hn::Sub(hn::Max(va, vb), hn::Min(va, vb));
#if HWY_TARGET != HWY_SCALAR
        if (hn::AllTrue(dBytes, hn::Lt(diff, sixtyFour))) {
            const auto index = hn::And(diff, fifteen);
            const auto second = hn::TestBit(diff, sixteen);
            const auto upper = hn::TestBit(diff, thirtyTwo);
            hn::Store(lookUp(low0, low1, low2, low3, index, second, upper), dBytes, lowBytes);
            hn::Store(lookUp(high0, high1, high2, high3, index, second, upper), dBytes, highBytes);
            const hn::ScalableTag<std::uint16_t> d16;
            const hn::Rebind<std::uint8_t, decltype(d16)> dHalfBytes;
            const std::size_t N16 = hn::Lanes(d16);
            for (std::size_t k = 0; k < groupLanes; k += N16) {
                const auto w = hn::Or(hn::PromoteTo(d16, hn::Load(dHalfBytes, lowBytes + k)),
                                      hn::ShiftLeft<8>(hn::PromoteTo(d16, hn::Load(dHalfBytes, highBytes + k))));
                hn::StoreU(w, d16, out + i + k);
            }
            continue;
        }
#endif
        hn::Store(diff, dBytes, differences);
        for (std::size_t k = 0; k < groupLanes; k += N) {
            const auto index = hn::BitCast(di32, hn::PromoteTo(d32, hn::Load(d8, differences + k)));
            hn::StoreU(hn::DemoteTo(d16Narrow, hn::GatherIndex(di32, table, index)), d16Narrow, out + i + k);
        }
    }
    for (; i < n; ++i) {
        out[i] = static_cast<std::uint16_t>(tables.byDifference[a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]]);
    }
}

// Where the taps and pair weights of n consecutive centres lie: the taps d
// before and after the centres, P_d at the centres (pairs with the tap
// after) and P_d at the taps before (pairs whose far end is the centre).
struct CentreRun {
    const std::uint8_t* centre;
    const std::uint8_t* after[kRadius + 1];
    const std::uint8_t* before[kRadius + 1];
    const std::uint16_t* pairAfter[kRadius + 1];
    const std::uint16_t* pairBefore[kRadius + 1];
};

void Means(const CentreRun& runIn, std::uint8_t* out, std::size_t n, std::uint32_t centreWeight)
{
    // A local copy: stores through out could alias the caller's pointers,
    // which would otherwise be reloaded for every vector.
    const CentreRun run = runIn;
    const hn::ScalableTag<std::uint32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const hn::Rebind<std::int32_t, decltype(d32)> di32;
    const hn::Rebind<float, decltype(d32)> df;
    const hn::Rebind<std::uint16_t, decltype(d32)> d16;
    const std::size_t N = hn::Lanes(d32);
    const auto w0 = hn::Set(d32, centreWeight);
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        auto sum = hn::Mul(w0, hn::PromoteTo(d32, hn::LoadU(d8, run.centre + i)));
        auto weightSum = w0;
#pragma GCC unroll 4
        for (std::size_t d = 1; d <= kRadius; ++d) {
            const auto pa = hn::PromoteTo(d32, hn::LoadU(d16, run.pairAfter[d] + i));
            const auto pb = hn::PromoteTo(d32, hn::LoadU(d16, run.pairBefore[d] + i));
            sum = hn::Add(sum, hn::Mul(pa, hn::PromoteTo(d32, hn::LoadU(d8, run.after[d] + i))));
            sum = hn::Add(sum, hn::Mul(pb, hn::PromoteTo(d32, hn::LoadU(d8, run.before[d] + i))));
            weightSum = hn::Add(weightSum, hn::Add(pa, pb));
        }
        const auto quotient =
            hn::Div(hn::ConvertTo(df, hn::BitCast(di32, sum)), hn::ConvertTo(df, hn::BitCast(di32, weightSum)));
        hn::StoreU(hn::DemoteTo(d8, hn::ConvertTo(di32, quotient)), d8, out + i);
    }
    for (; i < n; ++i) {
        std::uint32_t sum = centreWeight * run.centre[i];
        std::uint32_t weightSum = centreWeight;
        for (std::size_t d = 1; d <= kRadius; ++d) {
            const std::uint32_t pa = run.pairAfter[d][i];
            const std::uint32_t pb = run.pairBefore[d][i];
            sum += pa * run.after[d][i] + pb * run.before[d][i];
            weightSum += pa + pb;
        }
        out[i] = static_cast<std::uint8_t>(sum / weightSum);
    }
}

void RowPass(const unsigned char* input, unsigned char* output, std::size_t width, std::size_t rows,
             const std::int32_t* weights, std::size_t taps)
{
    WeightTables tables;
    MakeWeightTables(weights, tables);
    // pairs[d][j] holds P_d at column first - kRadius + j of the chunk.
    std::uint16_t pairs[kRadius + 1][kRowChunk + kRadius];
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
            CentreRun run;
            run.centre = in + first;
            for (std::size_t d = 1; d <= kRadius; ++d) {
                // Pairs (j, j + d) for j = first - 4 .. first + n - 1; the far
                // end stays below first + n + 4 <= width.
                PairWeights(in + first - kRadius + d, in + first - kRadius, pairs[d], n + kRadius, tables);
                run.after[d] = in + first + d;
                run.before[d] = in + first - d;
                run.pairAfter[d] = pairs[d] + kRadius;
                run.pairBefore[d] = pairs[d] + kRadius - d;
            }
            Means(run, out + first, n, tables.centre);
        }
        std::memcpy(out + end, in + end, width - end);
    }
}

void ColumnPass(const unsigned char* work, unsigned char* output, std::size_t width, std::size_t rows,
                const std::int32_t* weights, std::size_t taps)
{
    if (taps >= rows) {
        return;
    }
    WeightTables tables;
    MakeWeightTables(weights, tables);
    // ring[d][j % kRing] holds P_d of row j: pairs of rows j and j + d.
    std::uint16_t ring[kRadius + 1][kRing][kColumnStrip];
    const std::size_t last = rows - 1 - kRadius;  // last centre row
    for (std::size_t left = 0; left < width; left += kColumnStrip) {
        const std::size_t n = width - left < kColumnStrip ? width - left : kColumnStrip;
        const auto row = [&](std::size_t y) { return work + y * width + left; };
        // Rows above the first centre pair with it and the centres below;
        // rows + 1 >= taps + 1, so every j + d here is a row of the plane.
        for (std::size_t j = 0; j < kRadius; ++j) {
            for (std::size_t d = 1; d <= kRadius; ++d) {
                PairWeights(row(j + d), row(j), ring[d][j % kRing], n, tables);
            }
        }
        for (std::size_t y = kRadius; y <= last; ++y) {
            CentreRun run;
            run.centre = row(y);
            for (std::size_t d = 1; d <= kRadius; ++d) {
                PairWeights(row(y + d), row(y), ring[d][y % kRing], n, tables);
                run.after[d] = row(y + d);
                run.before[d] = row(y - d);
                run.pairAfter[d] = ring[d][y % kRing];
                run.pairBefore[d] = ring[d][(y - d) % kRing];
            }
            Means(run, output + y * width + left, n, tables.centre);
        }
    }
}

void Quotients(const std::uint32_t* sums, const std::uint32_t* weightSums, std::uint8_t* out, std::size_t n)
{
    const hn::ScalableTag<std::uint32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const hn::Rebind<std::int32_t, decltype(d32)> di32;
    const hn::Rebind<float, decltype(d32)> df;
    const std::size_t N = hn::Lanes(d32);
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        const auto quotient = hn::Div(hn::ConvertTo(df, hn::BitCast(di32, hn::LoadU(d32, sums + i))),
                                      hn::ConvertTo(df, hn::BitCast(di32, hn::LoadU(d32, weightSums + i))));
        hn::StoreU(hn::DemoteTo(d8, hn::ConvertTo(di32, quotient)), d8, out + i);
    }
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

const BilateralPasses kFastPasses = {DispatchRowPass, DispatchColumnPass};

}  // namespace
}  // namespace kiv_fast_bilateral

const BilateralPasses& FastBilateralPasses() { return kiv_fast_bilateral::kFastPasses; }

bool FastBilateralPassesHandle(const std::int32_t* weights, std::size_t taps)
{
    if (taps != 9) {
        return false;
    }
    // Symmetric weights in 1..1000: the sums stay below 2^24 and the divisor
    // within 1..9000, where the float quotient is exact.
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
