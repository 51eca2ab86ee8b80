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
// in 16-bit lanes (Rescale16); the rest of a row takes the 32-bit form.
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

HWY_INLINE hn::Vec<D8> Rescale(hn::Vec<D8> x, hn::Vec<D32> k)
{
    const D32 d32;
    const D8 d8;
    const auto scaled = hn::ShiftRight<12>(hn::Add(hn::Mul(hn::PromoteTo(d32, x), k), hn::Set(d32, 2048)));
    return hn::DemoteTo(d8, hn::BitCast(hn::Rebind<std::int32_t, D32>(), scaled));
}

#if HWY_TARGET != HWY_SCALAR
using D8Full = hn::ScalableTag<std::uint8_t>;
using D16 = hn::ScalableTag<std::uint16_t>;

// The rescale of a whole vector of colour bytes in 16-bit lanes. With k split
// as 256 kHigh + kLow, (x k + 2048) >> 12 = (x kHigh + (x kLow >> 8) + 8) >> 4
// (2048 is 8 x 256, so the low part's share is exact). A colour byte is at
// most its pixel's value v and k <= new x 4096 / v, so x kHigh <= 16 new
// <= 4080 and x kLow <= 255 x 255: every step fits 16 bits. The tests check
// it against the plain loop for every x <= v, v and new value.
HWY_INLINE hn::Vec<D16> Rescale16(hn::Vec<D16> x, hn::Vec<D16> kHigh, hn::Vec<D16> kLow)
{
    const D16 d16;
    return hn::ShiftRight<4>(hn::Add(hn::Add(hn::Mul(x, kHigh), hn::ShiftRight<8>(hn::Mul(x, kLow))), hn::Set(d16, 8)));
}

HWY_INLINE hn::Vec<D8Full> RescaleBytes(hn::Vec<D8Full> x, const std::uint16_t* kHigh, const std::uint16_t* kLow)
{
    const D8Full d8;
    const D16 d16;
    const hn::Rebind<std::uint8_t, D16> dHalf;
    const hn::Rebind<std::int16_t, D16> di16;
    const std::size_t N16 = hn::Lanes(d16);
    const auto lower =
        Rescale16(hn::PromoteTo(d16, hn::LowerHalf(dHalf, x)), hn::Load(d16, kHigh), hn::Load(d16, kLow));
    const auto upper =
        Rescale16(hn::PromoteTo(d16, hn::UpperHalf(dHalf, x)), hn::Load(d16, kHigh + N16), hn::Load(d16, kLow + N16));
    return hn::Combine(d8, hn::DemoteTo(dHalf, hn::BitCast(di16, upper)),
                       hn::DemoteTo(dHalf, hn::BitCast(di16, lower)));
}
#endif

HWY_INLINE std::uint32_t ScalarFactor(unsigned value, unsigned newValue)
{
    return (newValue * 4096u) / (value > 0 ? value : 1u);
}

HWY_INLINE std::uint8_t ScalarRescale(unsigned x, std::uint32_t k)
{
    return static_cast<std::uint8_t>((x * k + 2048u) >> 12);
}

// One row: `Bpp` bytes per pixel, every byte but `Keep` (Bpp 4) a colour byte.
template <unsigned Bpp, unsigned Keep>
void RowWriteBack(unsigned char* p, const unsigned char* values, const unsigned char* surround, std::size_t width,
                  const unsigned char* table)
{
    const D32 d32;
    const D8 d8;
    const std::size_t N = hn::Lanes(d32);
    HWY_ALIGN std::uint8_t newValues[kChunk];
#if HWY_TARGET != HWY_SCALAR
    const D8Full d8Full;
    const hn::Rebind<std::uint16_t, D32> d16Narrow;
    const hn::Rebind<std::int32_t, D32> di32;
    const std::size_t NFull = hn::Lanes(d8Full);
    HWY_ALIGN std::uint16_t kHigh[kChunk];
    HWY_ALIGN std::uint16_t kLow[kChunk];
#endif
    for (std::size_t start = 0; start < width; start += kChunk) {
        const std::size_t n = width - start < kChunk ? width - start : kChunk;
        const unsigned char* v = values + start;
        for (std::size_t i = 0; i < n; ++i) {
            newValues[i] = table[v[i] * 256u + surround[start + i]];
        }
        unsigned char* q = p + start * Bpp;
        std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
        // Whole vectors of pixels: k for each, then every colour byte in
        // 16-bit lanes.
        const std::size_t whole = n - n % NFull;
        for (std::size_t j = 0; j < whole; j += N) {
            const auto k =
                Factors(hn::PromoteTo(d32, hn::LoadU(d8, v + j)), hn::PromoteTo(d32, hn::Load(d8, newValues + j)));
            hn::Store(hn::DemoteTo(d16Narrow, hn::BitCast(di32, hn::ShiftRight<8>(k))), d16Narrow, kHigh + j);
            hn::Store(hn::DemoteTo(d16Narrow, hn::BitCast(di32, hn::And(k, hn::Set(d32, 255)))), d16Narrow, kLow + j);
        }
        for (; i < whole; i += NFull, q += NFull * Bpp) {
            if constexpr (Bpp == 3) {
                hn::Vec<D8Full> a, b, c;
                hn::LoadInterleaved3(d8Full, q, a, b, c);
                hn::StoreInterleaved3(RescaleBytes(a, kHigh + i, kLow + i), RescaleBytes(b, kHigh + i, kLow + i),
                                      RescaleBytes(c, kHigh + i, kLow + i), d8Full, q);
            } else {
                hn::Vec<D8Full> a, b, c, e;
                hn::LoadInterleaved4(d8Full, q, a, b, c, e);
                hn::StoreInterleaved4(Keep == 0 ? a : RescaleBytes(a, kHigh + i, kLow + i),
                                      RescaleBytes(b, kHigh + i, kLow + i), RescaleBytes(c, kHigh + i, kLow + i),
                                      Keep == 3 ? e : RescaleBytes(e, kHigh + i, kLow + i), d8Full, q);
            }
        }
#endif
        for (; i + N <= n; i += N, q += N * Bpp) {
            const auto k =
                Factors(hn::PromoteTo(d32, hn::LoadU(d8, v + i)), hn::PromoteTo(d32, hn::LoadU(d8, newValues + i)));
            if constexpr (Bpp == 3) {
                hn::Vec<D8> a, b, c;
                hn::LoadInterleaved3(d8, q, a, b, c);
                hn::StoreInterleaved3(Rescale(a, k), Rescale(b, k), Rescale(c, k), d8, q);
            } else {
                hn::Vec<D8> a, b, c, e;
                hn::LoadInterleaved4(d8, q, a, b, c, e);
                hn::StoreInterleaved4(Keep == 0 ? a : Rescale(a, k), Rescale(b, k), Rescale(c, k),
                                      Keep == 3 ? e : Rescale(e, k), d8, q);
            }
        }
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
    for (std::size_t x = 0; x < width; ++x) {
        p[x] = table[values[x] * 256u + surround[x]];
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
