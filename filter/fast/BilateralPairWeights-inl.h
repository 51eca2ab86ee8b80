// Pair weights of the vector smoothing passes: w(|a[i] - b[i]|) for two rows
// of bytes, through byte shuffle tables.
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
// Included once per Highway target by the file that defines the target
// loop (foreach_target.h), hence the per-target include guard.
#if defined(KIV_FILTER_FAST_BILATERAL_PAIR_WEIGHTS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KIV_FILTER_FAST_BILATERAL_PAIR_WEIGHTS_INL_H_
#undef KIV_FILTER_FAST_BILATERAL_PAIR_WEIGHTS_INL_H_
#else
#define KIV_FILTER_FAST_BILATERAL_PAIR_WEIGHTS_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kiv_fast_bilateral {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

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

}  // namespace HWY_NAMESPACE
}  // namespace kiv_fast_bilateral
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
