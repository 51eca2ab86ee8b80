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
// Pair weights come from byte shuffle tables, the low and the high byte of
// the 10-bit weight apart, chosen per vector of differences: one table each
// when every difference is below 16, four when below 64, and otherwise a
// cascade of all sixteen low-byte tables, provided that the weights of the
// differences from 64 on fit one byte (so that their high byte is zero); a
// tuning without that property gathers those vectors from the 256-entry
// table instead. The choice is made for a whole vector at once, so that it
// changes rarely along a row.
//
// The means work in 16-bit lanes, one centre a lane. The weight sums (at
// most 9 x 1000) fit them; the products go through a pairwise 16-bit
// multiply-add into 32 bits, which adds the products of an even centre and
// of the odd centre after it. The same with the odd centres' weights zeroed
// gives the even centres' sums, and the odd ones' are the difference: two
// multiply-adds per tap and 16 centres, no shuffle besides widening the taps.
//
// The quotient is a single-precision division truncated toward zero: the
// sums are integers below 2^24, exact in float, and for divisors up to 9000
// the truncated float quotient is the integer quotient (checked exhaustively
// by the filter tests through FastBilateralQuotients, which runs the same
// helper).
#include <cstring>
#include <type_traits>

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
constexpr std::size_t kTaps = 2 * kRadius + 1;
constexpr std::size_t kRowChunk = 1024;
constexpr std::size_t kColumnStrip = 512;
constexpr std::size_t kRing = 8;  // rows of pair weights kept per distance: d + 1 <= 5 needed

struct WeightTables {
    std::uint32_t byDifference[256];  // w(|d|)
    // Low byte of w(d) for every d, high byte for d = 0..63; 16 differences
    // a table.
    alignas(16) std::uint8_t low[16][16];
    alignas(16) std::uint8_t high[4][16];
    std::uint16_t centre;
    bool oneByteFrom64;  // w(d) < 256 for every d >= 64
};

void MakeWeightTables(const std::int32_t* weights, WeightTables& tables)
{
    tables.oneByteFrom64 = true;
    for (int d = 0; d < 256; ++d) {
        tables.byDifference[d] = static_cast<std::uint32_t>(weights[d]);
        tables.low[d / 16][d % 16] = static_cast<std::uint8_t>(weights[d] & 0xFF);
        if (d < 64) {
            tables.high[d / 16][d % 16] = static_cast<std::uint8_t>(weights[d] >> 8);
        } else if (weights[d] > 0xFF) {
            tables.oneByteFrom64 = false;
        }
    }
    tables.centre = static_cast<std::uint16_t>(weights[0]);
}

#if HWY_TARGET == HWY_SCALAR

// One lane: no shuffles, no pairwise multiply-add. Plain loops over the same
// buffers as the vector targets.
template <bool kTryBelow16>
std::size_t PairWeights(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t* out, std::size_t n,
                        const WeightTables& tables)
{
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint16_t>(tables.byDifference[a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]]);
    }
    return 0;
}

#else

using DBytes = hn::ScalableTag<std::uint8_t>;
using VBytes = hn::Vec<DBytes>;
using DSignedBytes = hn::RebindToSigned<DBytes>;
using VSignedBytes = hn::Vec<DSignedBytes>;

// Bits 4, 5, 6 and 7 of each difference, each moved to the sign bit of a
// byte of its own vector, for selections that look at the sign alone (one
// blend a selection on x86, where a bit test would cost two more
// instructions). A 16-bit shift left by 3, 2 or 1 brings bit 4, 5 or 6 of
// both bytes of a lane to bit 7; what it carries across from the byte below
// lands in bits 0..2, which the selections ignore.
struct DifferenceBits {
    VSignedBytes sign[4];
};

DifferenceBits BitsOf(VBytes diff)
{
    const hn::Repartition<std::uint16_t, DBytes> d16;
    const DSignedBytes di8;
    const auto wide = hn::BitCast(d16, diff);
    return {{hn::BitCast(di8, hn::ShiftLeft<3>(wide)), hn::BitCast(di8, hn::ShiftLeft<2>(wide)),
             hn::BitCast(di8, hn::ShiftLeft<1>(wide)), hn::BitCast(di8, diff)}};
}

// upper where `sign` is negative, else lower.
VBytes Select(VSignedBytes sign, VBytes upper, VBytes lower)
{
    const DBytes d8;
    const DSignedBytes di8;
#if HWY_TARGET == HWY_SSSE3
    // Without a blend instruction this Highway's byte IfNegativeThenElse
    // selects bit by bit, as if the sign bit were a whole mask: spread the
    // sign over the byte first.
    const auto negative = hn::MaskFromVec(hn::BroadcastSignBit(sign));
    return hn::BitCast(d8, hn::IfThenElse(negative, hn::BitCast(di8, upper), hn::BitCast(di8, lower)));
#else
    return hn::BitCast(d8, hn::IfNegativeThenElse(sign, hn::BitCast(di8, upper), hn::BitCast(di8, lower)));
#endif
}

// The byte of w(d) from the tables t[0..count) of 16 entries each, for
// d = 16 k + index with k < count: a tree of selections by bits 4, 5, 6
// and 7 of d over the lookups of the low four bits.
template <int kCount>
VBytes PickTable(const std::uint8_t (*t)[16], VBytes index, const DifferenceBits& bits)
{
    const DBytes d8;
    if constexpr (kCount == 1) {
        return hn::TableLookupBytes(hn::LoadDup128(d8, t[0]), index);
    } else {
        const VBytes lower = PickTable<kCount / 2>(t, index, bits);
        const VBytes upper = PickTable<kCount / 2>(t + kCount / 2, index, bits);
        constexpr int level = kCount == 2 ? 0 : kCount == 4 ? 1 : kCount == 8 ? 2 : 3;
        return Select(bits.sign[level], upper, lower);
    }
}

// Sixteen 16-bit weights from their low and high bytes, in order.
void StoreWeights(VBytes low, VBytes high, std::uint16_t* out)
{
    const DBytes d8;
    const hn::Repartition<std::uint16_t, DBytes> d16;
#if HWY_TARGET == HWY_AVX2
    // Interleaving works within 128-bit blocks: the first vector holds the
    // weights 0..7 and 16..23, the second 8..15 and 24..31.
    const auto first = hn::ZipLower(d16, low, high);
    const auto second = hn::ZipUpper(d16, low, high);
    hn::StoreU(hn::ConcatLowerLower(d16, second, first), d16, out);
    hn::StoreU(hn::ConcatUpperUpper(d16, second, first), d16, out + hn::Lanes(d16));
#else
    const hn::Half<DBytes> dHalf;
    const auto widen = [&](VBytes lowBytes, VBytes highBytes, bool upper) {
        const auto l = hn::PromoteTo(d16, upper ? hn::UpperHalf(dHalf, lowBytes) : hn::LowerHalf(dHalf, lowBytes));
        const auto h = hn::PromoteTo(d16, upper ? hn::UpperHalf(dHalf, highBytes) : hn::LowerHalf(dHalf, highBytes));
        return hn::Or(l, hn::ShiftLeft<8>(h));
    };
    (void)d8;
    hn::StoreU(widen(low, high, false), d16, out);
    hn::StoreU(widen(low, high, true), d16, out + hn::Lanes(d16));
#endif
}

// out[i] = w(|a[i] - b[i]|) for i < n; returns how many vectors of
// differences were all below 16.
//
// With kTryBelow16, such a vector takes one table a byte instead of four.
// That saves only while the choice is well predicted: on detailed content,
// where such vectors and others alternate, the branch costs more than it
// saves, and the four tables serve every vector below 64.
template <bool kTryBelow16>
std::size_t PairWeights(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t* out, std::size_t n,
                        const WeightTables& tables)
{
    const DBytes dBytes;
    const hn::ScalableTag<std::uint32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const hn::Rebind<std::int32_t, decltype(d32)> di32;
    const hn::Rebind<std::uint16_t, decltype(d32)> d16Narrow;
    const std::size_t N = hn::Lanes(d32);
    const std::size_t groupLanes = hn::Lanes(dBytes);  // 4 N
    const std::int32_t* table = reinterpret_cast<const std::int32_t*>(tables.byDifference);
    const auto zero = hn::Zero(dBytes);
    const auto fifteen = hn::Set(dBytes, 15);
    const auto from16 = hn::Set(dBytes, 0xF0);
    const auto from64 = hn::Set(dBytes, 0xC0);
    HWY_ALIGN std::uint8_t differences[HWY_MAX_BYTES];
    std::size_t below16 = 0;
    std::size_t i = 0;
    for (; i + groupLanes <= n; i += groupLanes) {
        const auto va = hn::LoadU(dBytes, a + i);
        const auto vb = hn::LoadU(dBytes, b + i);
        const auto diff = hn::Sub(hn::Max(va, vb), hn::Min(va, vb));
        const auto index = hn::And(diff, fifteen);
        const bool allBelow16 = hn::AllTrue(dBytes, hn::Eq(hn::And(diff, from16), zero));
        below16 += allBelow16;
        if (kTryBelow16 && allBelow16) {
            StoreWeights(hn::TableLookupBytes(hn::LoadDup128(dBytes, tables.low[0]), index),
                         hn::TableLookupBytes(hn::LoadDup128(dBytes, tables.high[0]), index), out + i);
            continue;
        }
        const DifferenceBits bit = BitsOf(diff);
        const bool below64 = hn::AllTrue(dBytes, hn::Eq(hn::And(diff, from64), zero));
        if (below64) {
            StoreWeights(PickTable<4>(tables.low, index, bit), PickTable<4>(tables.high, index, bit), out + i);
            continue;
        }
        if (tables.oneByteFrom64) {
            // The high byte is zero from 64 on.
            const auto high = Select(hn::Or(bit.sign[2], bit.sign[3]), zero, PickTable<4>(tables.high, index, bit));
            StoreWeights(PickTable<16>(tables.low, index, bit), high, out + i);
            continue;
        }
        hn::Store(diff, dBytes, differences);
        for (std::size_t k = 0; k < groupLanes; k += N) {
            const auto gatherIndex = hn::BitCast(di32, hn::PromoteTo(d32, hn::Load(d8, differences + k)));
            hn::StoreU(hn::DemoteTo(d16Narrow, hn::GatherIndex(di32, table, gatherIndex)), d16Narrow, out + i + k);
        }
    }
    for (; i < n; ++i) {
        out[i] = static_cast<std::uint16_t>(tables.byDifference[a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]]);
    }
    return below16;
}

#endif  // HWY_TARGET == HWY_SCALAR

// The pair weights of one distance along a pass, with the one-table
// vectors tried or not depending on how many of the previous call's vectors
// were all below 16. Either way gives the same weights.
class PairWeightsAlongPass {
public:
    void operator()(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t* out, std::size_t n,
                    const WeightTables& tables)
    {
        const std::size_t below16 =
            m_tryBelow16 ? PairWeights<true>(a, b, out, n, tables) : PairWeights<false>(a, b, out, n, tables);
        const std::size_t vectors = n / hn::Lanes(hn::ScalableTag<std::uint8_t>());
        // Worth it from about three vectors in four (a mispredicted choice
        // costs about twice what the one table saves).
        m_tryBelow16 = 4 * below16 >= 3 * vectors;
    }

private:
    bool m_tryBelow16 = true;
};

// Where the taps and weights of n consecutive centres lie (a Layout of
// Means): for tap k = 0..8 (offsets -4..4, the centre at 4) of centre i,
// Tap(k)[i] is the tap and Weight(k)[i] the pair weight of the centre and
// that tap (k != 4). Each pass keeps them at few bases with fixed offsets,
// so that the loop needs few pointers.

#if HWY_TARGET != HWY_SCALAR

// Truncated quotients of 32-bit sums by 32-bit weight sums, both below 2^24,
// in the low 16 bits of each lane (the bits above are not zero).
template <class D32>
hn::Vec<D32> QuotientBits(D32 d32, hn::Vec<D32> sums, hn::Vec<D32> weightSums)
{
    const hn::Rebind<float, D32> df;
    const auto quotient = hn::Trunc(hn::Div(hn::ConvertTo(df, sums), hn::ConvertTo(df, weightSums)));
    // An integer below 2^23 plus 2^23 is the integer in the low mantissa bits.
    return hn::BitCast(d32, hn::Add(quotient, hn::Set(df, 8388608.0f)));
}

#endif

template <class Layout>
void Means(const Layout& layoutIn, std::uint8_t* out, std::size_t n, std::uint16_t centreWeight)
{
    // A local copy: stores through out could alias the caller's pointers,
    // which would otherwise be reloaded for every vector.
    const Layout layout = layoutIn;
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<std::int16_t> d16;
    const hn::Repartition<std::int32_t, decltype(d16)> d32;
    const hn::RebindToUnsigned<decltype(d32)> du32;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const hn::RebindToUnsigned<decltype(d16)> du16;
    const std::size_t N16 = hn::Lanes(d16);
    const auto w0 = hn::Set(d16, static_cast<std::int16_t>(centreWeight));
    const auto low16 = hn::Set(d32, 0xFFFF);
    const auto evenLanes = hn::BitCast(d16, low16);
    const auto w0Even = hn::And(w0, evenLanes);
    for (; i + N16 <= n; i += N16) {
        // A multiply-add of the taps by the weights sums the products of an
        // even centre and the odd one after it in one 32-bit lane; the same
        // with the weights of the odd centres zeroed gives the even centre's
        // alone. The second accumulator of each is the multiply-add's own
        // (unused on some targets).
        auto sumsBoth1 = hn::Zero(d32);
        auto sumsEven1 = hn::Zero(d32);
        const auto centreTaps = hn::BitCast(d16, hn::PromoteTo(du16, hn::LoadU(d8, layout.Tap(kRadius) + i)));
        auto sumsBoth = hn::ReorderWidenMulAccumulate(d32, centreTaps, w0, hn::Zero(d32), sumsBoth1);
        auto sumsEven = hn::ReorderWidenMulAccumulate(d32, centreTaps, w0Even, hn::Zero(d32), sumsEven1);
        auto weightSums = w0;
        const auto addTap = [&](auto k) {
            const auto w = hn::LoadU(d16, layout.Weight(k) + i);
            const auto t = hn::BitCast(d16, hn::PromoteTo(du16, hn::LoadU(d8, layout.Tap(k) + i)));
            weightSums = hn::Add(weightSums, w);
            sumsBoth = hn::ReorderWidenMulAccumulate(d32, t, w, sumsBoth, sumsBoth1);
            sumsEven = hn::ReorderWidenMulAccumulate(d32, t, hn::And(w, evenLanes), sumsEven, sumsEven1);
        };
        addTap(std::integral_constant<std::size_t, 0>());
        addTap(std::integral_constant<std::size_t, 1>());
        addTap(std::integral_constant<std::size_t, 2>());
        addTap(std::integral_constant<std::size_t, 3>());
        addTap(std::integral_constant<std::size_t, 5>());
        addTap(std::integral_constant<std::size_t, 6>());
        addTap(std::integral_constant<std::size_t, 7>());
        addTap(std::integral_constant<std::size_t, 8>());
        sumsEven = hn::RearrangeToOddPlusEven(sumsEven, sumsEven1);
        const auto sumsOdd = hn::Sub(hn::RearrangeToOddPlusEven(sumsBoth, sumsBoth1), sumsEven);
        const auto weightSums32 = hn::BitCast(d32, weightSums);
        const auto evenQuotients = QuotientBits(d32, sumsEven, hn::And(weightSums32, low16));
        const auto oddQuotients =
            QuotientBits(d32, sumsOdd, hn::BitCast(d32, hn::ShiftRight<16>(hn::BitCast(du32, weightSums32))));
        // Back in order in 16-bit lanes: even centres low, odd centres high
        // (the shift drops the bits above the quotient).
        const auto quotients = hn::Or(hn::And(evenQuotients, low16), hn::ShiftLeft<16>(oddQuotients));
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(d16, quotients)), d8, out + i);
    }
#endif
    for (; i < n; ++i) {
        std::uint32_t sum = 0;
        std::uint32_t weightSum = 0;
        for (std::size_t k = 0; k < kTaps; ++k) {
            const std::uint32_t tap = static_cast<std::uint32_t>(layout.Tap(k)[i]);
            const std::uint32_t w = k == kRadius ? centreWeight : static_cast<std::uint32_t>(layout.Weight(k)[i]);
            sum += w * tap;
            weightSum += w;
        }
        out[i] = static_cast<std::uint8_t>(sum / weightSum);
    }
}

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

const BilateralPasses kFastPasses = {DispatchRowPass, DispatchColumnPass};

}  // namespace
}  // namespace kiv_fast_bilateral

const BilateralPasses& FastBilateralPasses() { return kiv_fast_bilateral::kFastPasses; }

bool FastBilateralPassesHandle(const std::int32_t* weights, std::size_t taps)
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
