// The factors and the rescale of the vector write-back (ShadowHighlightStageFast.cpp):
// k = new x 4096 / value for each pixel and (x k + 2048) >> 12 for each
// of its colour bytes, whole vectors of pixels at a time.
//
// The factor is a single-precision division truncated toward zero: new x
// 4096 is below 2^20 and exact in float, and for divisors 1..255 the
// truncated quotient is the integer one (checked for every pair by the
// filter tests through FastRescaleFactors). The three colour bytes share k,
// so the 3-byte formats need no channel order; the 4-byte formats differ
// only in where the passed-through byte sits, which is stored back as read.
// Whole vectors of pixels are loaded and stored at full width and rescaled
// in 16-bit lanes (Rescale16), the even and odd bytes of each lane apart, so
// that no byte changes lanes on the way; the end of a row takes the same
// code on a padded copy.
//
// Included once per Highway target by the file that defines the target
// loop (foreach_target.h), hence the per-target include guard.
#if defined(KIV_FILTER_FAST_WRITE_BACK_RESCALE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KIV_FILTER_FAST_WRITE_BACK_RESCALE_INL_H_
#undef KIV_FILTER_FAST_WRITE_BACK_RESCALE_INL_H_
#else
#define KIV_FILTER_FAST_WRITE_BACK_RESCALE_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kiv_fast_write_back {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D32 = hn::ScalableTag<std::uint32_t>;
using D8 = hn::Rebind<std::uint8_t, D32>;

// k for N pixels of values v (promoted) and new values n.
HWY_INLINE hn::Vec<D32> Factors(hn::Vec<D32> v, hn::Vec<D32> n)
{
    const D32 d32;
    const hn::Rebind<std::int32_t, D32> di32;
    const hn::Rebind<float, D32> df;
    const auto dividend = hn::ConvertTo(df, hn::BitCast(di32, hn::ShiftLeft<12>(n)));
    const auto divisor = hn::ConvertTo(df, hn::BitCast(di32, hn::Max(v, hn::Set(d32, 1))));
    return hn::BitCast(d32, hn::ConvertTo(di32, hn::Div(dividend, divisor)));
}

HWY_INLINE std::uint32_t ScalarFactor(unsigned value, unsigned newValue)
{
    return (newValue * 4096u) / (value > 0 ? value : 1u);
}

HWY_INLINE std::uint8_t ScalarRescale(unsigned x, std::uint32_t k)
{
    return static_cast<std::uint8_t>((x * k + 2048u) >> 12);
}

#if HWY_TARGET != HWY_SCALAR
using D8Full = hn::ScalableTag<std::uint8_t>;
using D16 = hn::Repartition<std::uint16_t, D8Full>;
using D32Full = hn::Repartition<std::uint32_t, D8Full>;

// The rescale in 16-bit lanes. With k split as 256 kHigh + kLow,
// (x k + 2048) >> 12 = (x kHigh + (x kLow >> 8) + 8) >> 4 (2048 is 8 x 256,
// so the low part's share is exact). A colour byte is at most its pixel's
// value v and k <= new x 4096 / v, so x kHigh <= 16 new <= 4080 and
// x kLow <= 255 x 255: every step fits 16 bits, and the result is at most
// the new value, so it fits the low byte of its lane. The tests check it
// against the plain loop for every x <= v, v and new value.
HWY_INLINE hn::Vec<D16> Rescale16(hn::Vec<D16> x, hn::Vec<D16> kHigh, hn::Vec<D16> kLow)
{
    const D16 d16;
    return hn::ShiftRight<4>(hn::Add(hn::Add(hn::Mul(x, kHigh), hn::ShiftRight<8>(hn::Mul(x, kLow))), hn::Set(d16, 8)));
}

// The factors of a vector of pixels (as many as it has bytes), as 16-bit
// vectors laid out for the rescale, kHigh and kLow for each group of bytes,
// stored one after the other: four for 3-byte pixels, eight for 4-byte ones.
constexpr std::size_t FactorVectors(unsigned bytesPerPixel) { return bytesPerPixel == 3 ? 4 : 8; }

// 3-byte pixels, one colour plane to a vector: its even bytes (pixels 0, 2,
// 4, ...) are the low bytes of 16-bit lanes and its odd bytes the high ones,
// so no byte moves across lanes. Pixel 4j + b has its value and new value in
// byte b of 32-bit lane j; pixels 4j and 4j + 2 are the even pixels 2j and
// 2j + 1, which fill the two halves of 32-bit lane j. k < 2^20, so k >> 8
// and k & 255 fit 16 bits. Stored: kHigh and kLow of the even pixels, then
// those of the odd ones.
HWY_INLINE void StoreFactors3(const unsigned char* values, const unsigned char* newValues, std::uint16_t* out)
{
    const D8Full d8;
    const D16 d16;
    const D32Full d32;
    const std::size_t N16 = hn::Lanes(d16);
    const auto v = hn::BitCast(d32, hn::LoadU(d8, values));
    const auto n = hn::BitCast(d32, hn::LoadU(d8, newValues));
    const auto byte = hn::Set(d32, 0xFF);
    const auto k0 = Factors(hn::And(v, byte), hn::And(n, byte));
    const auto k1 = Factors(hn::And(hn::ShiftRight<8>(v), byte), hn::And(hn::ShiftRight<8>(n), byte));
    const auto k2 = Factors(hn::And(hn::ShiftRight<16>(v), byte), hn::And(hn::ShiftRight<16>(n), byte));
    const auto k3 = Factors(hn::ShiftRight<24>(v), hn::ShiftRight<24>(n));
    const auto upperHalf = hn::Set(d32, 0xFFFF0000u);
    const auto high = [&](hn::Vec<D32Full> lower, hn::Vec<D32Full> upper) {
        return hn::BitCast(d16, hn::Or(hn::ShiftRight<8>(lower), hn::And(hn::ShiftLeft<8>(upper), upperHalf)));
    };
    const auto low = [&](hn::Vec<D32Full> lower, hn::Vec<D32Full> upper) {
        return hn::BitCast(d16, hn::Or(hn::And(lower, byte), hn::ShiftLeft<16>(hn::And(upper, byte))));
    };
    hn::Store(high(k0, k2), d16, out);
    hn::Store(low(k0, k2), d16, out + N16);
    hn::Store(high(k1, k3), d16, out + 2 * N16);
    hn::Store(low(k1, k3), d16, out + 3 * N16);
}

// 4-byte pixels, one to a 32-bit lane, a quarter of the pixels to each of
// four vectors of bytes: the colour bytes are the even and odd bytes of the
// lane's two 16-bit halves, which share the lane's factor. Stored: kHigh
// and kLow of each quarter.
HWY_INLINE void StoreFactors4(const unsigned char* values, const unsigned char* newValues, std::uint16_t* out)
{
    const D16 d16;
    const D32Full d32;
    const hn::Rebind<std::uint8_t, D32Full> dQuarter;
    const std::size_t N16 = hn::Lanes(d16);
    const std::size_t quarter = hn::Lanes(d32);
    for (std::size_t j = 0; j < 4; ++j) {
        const auto k = Factors(hn::PromoteTo(d32, hn::LoadU(dQuarter, values + j * quarter)),
                               hn::PromoteTo(d32, hn::LoadU(dQuarter, newValues + j * quarter)));
        const auto kHigh = hn::ShiftRight<8>(k);
        const auto kLow = hn::And(k, hn::Set(d32, 0xFF));
        hn::Store(hn::BitCast(d16, hn::Or(kHigh, hn::ShiftLeft<16>(kHigh))), d16, out + 2 * j * N16);
        hn::Store(hn::BitCast(d16, hn::Or(kLow, hn::ShiftLeft<16>(kLow))), d16, out + (2 * j + 1) * N16);
    }
}

// Rescales the even and odd bytes of x with the factors at k (high, low).
HWY_INLINE hn::Vec<D8Full> RescaleEvenOdd(hn::Vec<D8Full> x, const std::uint16_t* kEven, const std::uint16_t* kOdd)
{
    const D8Full d8;
    const D16 d16;
    const std::size_t N16 = hn::Lanes(d16);
    const auto x16 = hn::BitCast(d16, x);
    const auto even = Rescale16(hn::And(x16, hn::Set(d16, 0xFF)), hn::Load(d16, kEven), hn::Load(d16, kEven + N16));
    const auto odd = Rescale16(hn::ShiftRight<8>(x16), hn::Load(d16, kOdd), hn::Load(d16, kOdd + N16));
    return hn::BitCast(d8, hn::Or(even, hn::ShiftLeft<8>(odd)));
}

// A whole vector of pixels (as many as a vector has bytes) at p with the
// factors StoreFactors3 or StoreFactors4 stored for them. In the 4-byte
// formats the passed-through byte is no colour byte and may exceed the
// value: it is rescaled as 0 (which stays 0 and spills into no other byte)
// and put back as read.
template <unsigned Bpp, unsigned Keep>
HWY_INLINE void RescaleVector(const std::uint16_t* k, unsigned char* p)
{
    const D8Full d8;
    const D16 d16;
    const std::size_t N = hn::Lanes(d8);
    const std::size_t N16 = hn::Lanes(d16);
    if constexpr (Bpp == 3) {
        hn::Vec<D8Full> a, b, c;
        hn::LoadInterleaved3(d8, p, a, b, c);
        const std::uint16_t* kOdd = k + 2 * N16;
        hn::StoreInterleaved3(RescaleEvenOdd(a, k, kOdd), RescaleEvenOdd(b, k, kOdd), RescaleEvenOdd(c, k, kOdd), d8,
                              p);
    } else {
        const D32Full d32;
        const auto kept = hn::BitCast(d8, hn::Set(d32, 0xFFu << (8 * Keep)));
        for (std::size_t j = 0; j < 4; ++j) {
            unsigned char* q = p + j * N;
            const auto pixels = hn::LoadU(d8, q);
            const std::uint16_t* kj = k + 2 * j * N16;
            const auto scaled = RescaleEvenOdd(hn::AndNot(kept, pixels), kj, kj);
            hn::StoreU(hn::Or(scaled, hn::And(pixels, kept)), d8, q);
        }
    }
}

template <unsigned Bpp>
HWY_INLINE void StoreFactors(const unsigned char* values, const unsigned char* newValues, std::uint16_t* out)
{
    if constexpr (Bpp == 3) {
        StoreFactors3(values, newValues, out);
    } else {
        StoreFactors4(values, newValues, out);
    }
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace kiv_fast_write_back
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
