// Weighted means of the vector smoothing passes, nine taps a centre, from the
// taps and the pair weights laid out by each pass.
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
//
// Included once per Highway target by the file that defines the target
// loop (foreach_target.h), hence the per-target include guard.
#if defined(KIV_FILTER_FAST_BILATERAL_MEANS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KIV_FILTER_FAST_BILATERAL_MEANS_INL_H_
#undef KIV_FILTER_FAST_BILATERAL_MEANS_INL_H_
#else
#define KIV_FILTER_FAST_BILATERAL_MEANS_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kiv_fast_bilateral {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr std::size_t kRadius = 4;  // nine taps
constexpr std::size_t kTaps = 2 * kRadius + 1;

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

}  // namespace HWY_NAMESPACE
}  // namespace kiv_fast_bilateral
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
