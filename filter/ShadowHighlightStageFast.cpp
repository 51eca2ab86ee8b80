// Vector write-back of the shadow/highlight stage, compiled for every
// instruction set Highway targets and dispatched at run time. Per pixel it
// takes the new value from the 256 x 256 table, the factor k = new x 4096 /
// value and rescales the colour bytes, as LookupNewValues followed by
// WriteBackNewValues do, in one pass over the band.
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

constexpr std::size_t kChunk = 256;  // pixels whose new values are looked up at once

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

// out[i] = table[values[i] * 256 + surround[i]] for count <= kChunk pixels.
// The indices are formed in vectors, then looked up four to a 64-bit load:
// the loop is bound by its loads and stores, not by index arithmetic.
void LookupChunk(const unsigned char* values, const unsigned char* surround, std::size_t count,
                 const unsigned char* table, unsigned char* out)
{
    HWY_ALIGN std::uint16_t index[kChunk];
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<std::uint16_t> d16;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const std::size_t N = hn::Lanes(d16);
    for (; i + N <= count; i += N) {
        const auto v = hn::PromoteTo(d16, hn::LoadU(d8, values + i));
        const auto s = hn::PromoteTo(d16, hn::LoadU(d8, surround + i));
        hn::Store(hn::Or(hn::ShiftLeft<8>(v), s), d16, index + i);
    }
#endif
    for (; i < count; ++i) {
        index[i] = static_cast<std::uint16_t>(values[i] * 256u + surround[i]);
    }
    i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 4 <= count; i += 4) {
        std::uint64_t four;
        std::memcpy(&four, index + i, sizeof(four));
        out[i] = table[four & 0xFFFF];
        out[i + 1] = table[(four >> 16) & 0xFFFF];
        out[i + 2] = table[(four >> 32) & 0xFFFF];
        out[i + 3] = table[four >> 48];
    }
#endif
    for (; i < count; ++i) {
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

// The factors of a vector of pixels, arranged for bytes taken as the low
// (even) and high (odd) byte of 16-bit lanes. Lanes stay where they are, so
// no byte is moved across lanes: the even bytes of a vector are pixels 0, 2,
// 4, ..., the odd ones 1, 3, 5, ...
struct EvenOddFactors {
    hn::Vec<D16> highEven, lowEven, highOdd, lowOdd;
};

// Pixel 4j + b has its value and new value in byte b of 32-bit lane j.
HWY_INLINE EvenOddFactors FactorsOf(const unsigned char* values, const unsigned char* newValues)
{
    const D8Full d8;
    const D16 d16;
    const D32Full d32;
    const auto v = hn::BitCast(d32, hn::LoadU(d8, values));
    const auto n = hn::BitCast(d32, hn::LoadU(d8, newValues));
    const auto byte = hn::Set(d32, 0xFF);
    const auto k0 = Factors(hn::And(v, byte), hn::And(n, byte));
    const auto k1 = Factors(hn::And(hn::ShiftRight<8>(v), byte), hn::And(hn::ShiftRight<8>(n), byte));
    const auto k2 = Factors(hn::And(hn::ShiftRight<16>(v), byte), hn::And(hn::ShiftRight<16>(n), byte));
    const auto k3 = Factors(hn::ShiftRight<24>(v), hn::ShiftRight<24>(n));
    // k < 2^20: k >> 8 and k & 255 fit 16 bits. Pixels 4j and 4j + 2 are
    // the even pixels 2j and 2j + 1, so they fill the two halves of lane j.
    const auto upperHalf = hn::Set(d32, 0xFFFF0000u);
    const auto high = [&](hn::Vec<D32Full> lower, hn::Vec<D32Full> upper) {
        return hn::BitCast(d16, hn::Or(hn::ShiftRight<8>(lower), hn::And(hn::ShiftLeft<8>(upper), upperHalf)));
    };
    const auto low = [&](hn::Vec<D32Full> lower, hn::Vec<D32Full> upper) {
        return hn::BitCast(d16, hn::Or(hn::And(lower, byte), hn::ShiftLeft<16>(hn::And(upper, byte))));
    };
    return {high(k0, k2), low(k0, k2), high(k1, k3), low(k1, k3)};
}

// One colour plane of a vector of pixels (channel bytes in pixel order).
HWY_INLINE hn::Vec<D8Full> RescaleEvenOdd(hn::Vec<D8Full> x, const EvenOddFactors& k)
{
    const D8Full d8;
    const D16 d16;
    const auto x16 = hn::BitCast(d16, x);
    const auto even = Rescale16(hn::And(x16, hn::Set(d16, 0xFF)), k.highEven, k.lowEven);
    const auto odd = Rescale16(hn::ShiftRight<8>(x16), k.highOdd, k.lowOdd);
    return hn::BitCast(d8, hn::Or(even, hn::ShiftLeft<8>(odd)));
}

// Pixels of 4 bytes, one to a 32-bit lane: the colour bytes are the even and
// odd bytes of the lane's two 16-bit halves, which share the lane's factor.
// The passed-through byte is no colour byte and may exceed the value, so it
// is rescaled as 0 (which stays 0 and spills into no other byte) and put
// back as read.
template <unsigned Keep>
HWY_INLINE hn::Vec<D8Full> RescalePixels4(hn::Vec<D8Full> pixels, hn::Vec<D32Full> k)
{
    const D8Full d8;
    const D16 d16;
    const D32Full d32;
    const auto kHigh = hn::ShiftRight<8>(k);
    const auto kLow = hn::And(k, hn::Set(d32, 0xFF));
    const auto high = hn::BitCast(d16, hn::Or(kHigh, hn::ShiftLeft<16>(kHigh)));
    const auto low = hn::BitCast(d16, hn::Or(kLow, hn::ShiftLeft<16>(kLow)));
    const auto kept = hn::BitCast(d8, hn::Set(d32, 0xFFu << (8 * Keep)));
    const auto x16 = hn::BitCast(d16, hn::AndNot(kept, pixels));
    const auto even = Rescale16(hn::And(x16, hn::Set(d16, 0xFF)), high, low);
    const auto odd = Rescale16(hn::ShiftRight<8>(x16), high, low);
    return hn::Or(hn::BitCast(d8, hn::Or(even, hn::ShiftLeft<8>(odd))), hn::And(pixels, kept));
}

// A whole vector of pixels (as many as a vector has bytes) at p, with their
// values and new values.
template <unsigned Bpp, unsigned Keep>
HWY_INLINE void WriteBackVector(const unsigned char* values, const unsigned char* newValues, unsigned char* p)
{
    const D8Full d8;
    const std::size_t N = hn::Lanes(d8);
    if constexpr (Bpp == 3) {
        const EvenOddFactors k = FactorsOf(values, newValues);
        hn::Vec<D8Full> a, b, c;
        hn::LoadInterleaved3(d8, p, a, b, c);
        hn::StoreInterleaved3(RescaleEvenOdd(a, k), RescaleEvenOdd(b, k), RescaleEvenOdd(c, k), d8, p);
    } else {
        const D32Full d32;
        const hn::Rebind<std::uint8_t, D32Full> dQuarter;
        const std::size_t quarter = N / 4;
        for (std::size_t j = 0; j < 4; ++j) {
            const auto k = Factors(hn::PromoteTo(d32, hn::LoadU(dQuarter, values + j * quarter)),
                                   hn::PromoteTo(d32, hn::LoadU(dQuarter, newValues + j * quarter)));
            unsigned char* q = p + j * N;
            hn::StoreU(RescalePixels4<Keep>(hn::LoadU(d8, q), k), d8, q);
        }
    }
}
#endif

// One row: `Bpp` bytes per pixel, every byte but `Keep` (Bpp 4) a colour byte.
template <unsigned Bpp, unsigned Keep>
void RowWriteBack(unsigned char* p, const unsigned char* values, const unsigned char* surround, std::size_t width,
                  const unsigned char* table)
{
    HWY_ALIGN std::uint8_t newValues[kChunk];
#if HWY_TARGET != HWY_SCALAR
    const D8Full d8;
    const std::size_t N = hn::Lanes(d8);
#endif
    for (std::size_t start = 0; start < width; start += kChunk) {
        const std::size_t n = width - start < kChunk ? width - start : kChunk;
        const unsigned char* v = values + start;
        LookupChunk(v, surround + start, n, table, newValues);
        unsigned char* q = p + start * Bpp;
        std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
        for (; i + N <= n; i += N, q += N * Bpp) {
            WriteBackVector<Bpp, Keep>(v + i, newValues + i, q);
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
            WriteBackVector<Bpp, Keep>(tailValues, tailNew, tailPixels);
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
    for (std::size_t start = 0; start < width; start += kChunk) {
        const std::size_t n = width - start < kChunk ? width - start : kChunk;
        LookupChunk(values + start, surround + start, n, table, p + start);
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
