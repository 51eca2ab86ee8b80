// Vector write-back of the shadow/highlight stage, compiled for every
// instruction set Highway targets and dispatched at run time. Per pixel it
// takes the new value from the 256 x 256 table, the factor k = new x 4096 /
// value and rescales the colour bytes, as LookupNewValues followed by
// WriteBackNewValues do, in one pass over the band, a chunk of a row at a
// time.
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
#include "ShadowHighlightStageFast.h"

#include <cstring>

#include "PixelLayouts.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ShadowHighlightStageFast.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kiv_fast_write_back {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr std::size_t kChunk = 256;  // pixels of a row taken through the three loops at a time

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

// index[i] = values[i] * 256 + surround[i]: the entry of each pixel.
void FormIndices(const unsigned char* values, const unsigned char* surround, std::size_t count, std::uint16_t* index)
{
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<std::uint16_t> d16;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const std::size_t N = hn::Lanes(d16);
    for (; i + N <= count; i += N) {
        const auto v = hn::PromoteTo(d16, hn::LoadU(d8, values + i));
        const auto s = hn::PromoteTo(d16, hn::LoadU(d8, surround + i));
        hn::StoreU(hn::Or(hn::ShiftLeft<8>(v), s), d16, index + i);
    }
#endif
    for (; i < count; ++i) {
        index[i] = static_cast<std::uint16_t>(values[i] * 256u + surround[i]);
    }
}

// out[i] = table[index[i]]. Three instructions a pixel (load the index,
// load the entry, store it): the loop shares the core with the vector work
// around it, so its instruction count counts more than its loads.
HWY_INLINE void LookUp(const std::uint16_t* index, std::size_t count, const unsigned char* table, unsigned char* out)
{
#pragma GCC unroll 8
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = table[index[i]];
    }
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

// One row: `Bpp` bytes per pixel, every byte but `Keep` (Bpp 4) a colour byte.
// Per chunk of the row: the new values, the factors, then the rescale, each
// in a loop of its own. The division's long latency stays out of the loop
// over the pixels' bytes, and the new values of each vector of pixels are
// looked up while the factors of the vector before it are taken: the scalar
// loads and the vector arithmetic use different units and overlap.
template <unsigned Bpp, unsigned Keep>
void RowWriteBack(unsigned char* p, const unsigned char* values, const unsigned char* surround, std::size_t width,
                  const unsigned char* table)
{
    HWY_ALIGN std::uint16_t index[kChunk];
    HWY_ALIGN std::uint8_t newValues[kChunk];
#if HWY_TARGET != HWY_SCALAR
    const D8Full d8;
    const D16 d16;
    const std::size_t N = hn::Lanes(d8);
    const std::size_t perVector = FactorVectors(Bpp) * hn::Lanes(d16);  // u16 of one vector's factors
    HWY_ALIGN std::uint16_t factors[kChunk / 2 * FactorVectors(Bpp)];
#else
    const std::size_t N = kChunk;
#endif
    for (std::size_t start = 0; start < width; start += kChunk) {
        const std::size_t n = width - start < kChunk ? width - start : kChunk;
        const unsigned char* v = values + start;
        FormIndices(v, surround + start, n, index);
        LookUp(index, n < N ? n : N, table, newValues);
        unsigned char* q = p + start * Bpp;
        std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
        const std::size_t whole = n - n % N;
        for (std::size_t j = 0; j < whole; j += N) {
            const std::size_t next = j + N;
            if (next < n) {
                LookUp(index + next, n - next < N ? n - next : N, table, newValues + next);
            }
            StoreFactors<Bpp>(v + j, newValues + j, factors + j / N * perVector);
        }
        for (; i < whole; i += N, q += N * Bpp) {
            RescaleVector<Bpp, Keep>(factors + i / N * perVector, q);
        }
        if (i < n) {
            // The end of the row through the same vector code, on a copy
            // padded with black pixels, so that no byte past the row is read
            // or written.
            HWY_ALIGN std::uint8_t tailValues[HWY_MAX_BYTES] = {};
            HWY_ALIGN std::uint8_t tailNew[HWY_MAX_BYTES] = {};
            HWY_ALIGN std::uint8_t tailPixels[HWY_MAX_BYTES * 4] = {};
            const std::size_t rest = n - i;
            std::memcpy(tailValues, v + i, rest);
            std::memcpy(tailNew, newValues + i, rest);
            std::memcpy(tailPixels, q, rest * Bpp);
            StoreFactors<Bpp>(tailValues, tailNew, factors);
            RescaleVector<Bpp, Keep>(factors, tailPixels);
            std::memcpy(q, tailPixels, rest * Bpp);
            i = n;
        }
#endif
        for (; i < n; ++i, q += Bpp) {
            const std::uint32_t k = ScalarFactor(v[i], newValues[i]);
            for (unsigned byte = 0; byte < Bpp; ++byte) {
                if (Bpp != 4 || byte != Keep) {
                    q[byte] = ScalarRescale(q[byte], k);
                }
            }
        }
    }
}

void GrayRowWriteBack(unsigned char* p, const unsigned char* values, const unsigned char* surround, std::size_t width,
                      const unsigned char* table)
{
    HWY_ALIGN std::uint16_t index[kChunk];
    for (std::size_t start = 0; start < width; start += kChunk) {
        const std::size_t n = width - start < kChunk ? width - start : kChunk;
        FormIndices(values + start, surround + start, n, index);
        LookUp(index, n, table, p + start);
    }
}

template <unsigned Bpp, unsigned Keep>
void Rows(std::size_t width, std::size_t stride, std::size_t rows, const unsigned char* values,
          const unsigned char* surround, const unsigned char* table, unsigned char* image)
{
    for (std::size_t y = 0; y < rows; ++y) {
        if constexpr (Bpp == 1) {
            GrayRowWriteBack(image + y * stride, values + y * width, surround + y * width, width, table);
        } else {
            RowWriteBack<Bpp, Keep>(image + y * stride, values + y * width, surround + y * width, width, table);
        }
    }
}

bool WriteBack(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
               const unsigned char* values, const unsigned char* surround, const unsigned char* table,
               unsigned char* image)
{
    return DispatchPixelFormat(
        format,
        [&](auto layout) {
            using Layout = decltype(layout);
            if constexpr (Layout::bytesPerPixel == 3) {
                Rows<3, 0>(width, stride, rows, values, surround, table, image);
            } else {
                Rows<4, Layout::passThrough>(width, stride, rows, values, surround, table, image);
            }
        },
        [&] { Rows<1, 0>(width, stride, rows, values, surround, table, image); });
}

// values[x] = the largest colour byte of each pixel of a row.
template <unsigned Bpp, unsigned Keep>
void ValueRow(const unsigned char* p, unsigned char* values, std::size_t width)
{
    const hn::ScalableTag<std::uint8_t> d8;
    const std::size_t N = hn::Lanes(d8);
    std::size_t x = 0;
    for (; x + N <= width; x += N, p += N * Bpp) {
        if constexpr (Bpp == 3) {
            hn::Vec<decltype(d8)> a, b, c;
            hn::LoadInterleaved3(d8, p, a, b, c);
            hn::StoreU(hn::Max(a, hn::Max(b, c)), d8, values + x);
        } else {
            hn::Vec<decltype(d8)> a, b, c, e;
            hn::LoadInterleaved4(d8, p, a, b, c, e);
            hn::StoreU(Keep == 0 ? hn::Max(b, hn::Max(c, e)) : hn::Max(a, hn::Max(b, c)), d8, values + x);
        }
    }
    for (; x < width; ++x, p += Bpp) {
        unsigned char value = 0;
        for (unsigned byte = 0; byte < Bpp; ++byte) {
            if ((Bpp != 4 || byte != Keep) && p[byte] > value) {
                value = p[byte];
            }
        }
        values[x] = value;
    }
}

bool ValuePlane(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                const unsigned char* image, unsigned char* values)
{
    return DispatchPixelFormat(
        format,
        [&](auto layout) {
            using Layout = decltype(layout);
            constexpr unsigned keep = Layout::bytesPerPixel == 4 ? Layout::passThrough : 0;
            for (std::size_t y = 0; y < rows; ++y) {
                ValueRow<Layout::bytesPerPixel, keep>(image + y * stride, values + y * width, width);
            }
        },
        [&] {
            for (std::size_t y = 0; y < rows; ++y) {
                std::memcpy(values + y * width, image + y * stride, width);
            }
        });
}

void RescaleFactors(const std::uint8_t* values, const std::uint8_t* newValues, std::uint32_t* factors,
                    std::size_t count)
{
    const D32 d32;
    const D8 d8;
    const std::size_t N = hn::Lanes(d32);
    std::size_t i = 0;
    for (; i + N <= count; i += N) {
        hn::StoreU(
            Factors(hn::PromoteTo(d32, hn::LoadU(d8, values + i)), hn::PromoteTo(d32, hn::LoadU(d8, newValues + i))),
            d32, factors + i);
    }
    for (; i < count; ++i) {
        factors[i] = ScalarFactor(values[i], newValues[i]);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace kiv_fast_write_back
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kiv_fast_write_back {
HWY_EXPORT(WriteBack);
HWY_EXPORT(ValuePlane);
HWY_EXPORT(RescaleFactors);
}  // namespace kiv_fast_write_back

bool FastApplyNewValues(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                        const unsigned char* values, const unsigned char* surround, const unsigned char* table,
                        unsigned char* image)
{
    return HWY_DYNAMIC_DISPATCH(kiv_fast_write_back::WriteBack)(format, width, stride, rows, values, surround, table,
                                                                image);
}

bool FastBuildValuePlane(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                         const unsigned char* image, unsigned char* values)
{
    return HWY_DYNAMIC_DISPATCH(kiv_fast_write_back::ValuePlane)(format, width, stride, rows, image, values);
}

void FastRescaleFactors(const std::uint8_t* values, const std::uint8_t* newValues, std::uint32_t* factors,
                        std::size_t count)
{
    HWY_DYNAMIC_DISPATCH(kiv_fast_write_back::RescaleFactors)(values, newValues, factors, count);
}
#endif  // HWY_ONCE
