// Vector write-back of the shadow/highlight stage, compiled for every
// instruction set Highway targets and dispatched at run time. Per pixel it
// takes the new value from the 256 x 256 table, the factor k = new x 4096 /
// value and rescales the colour bytes, as LookupNewValues followed by
// WriteBackNewValues do, in one pass over the band, a chunk of a row at a
// time.
//
// The factors and the rescale are in WriteBackRescale-inl.h.
#include "ShadowHighlightStageFast.h"

#include <cstring>

#include "PixelLayouts.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast/ShadowHighlightStageFast.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "WriteBackRescale-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kiv_fast_write_back {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr std::size_t kChunk = 256;  // pixels of a row taken through the three loops at a time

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

namespace {

bool DispatchValuePlane(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                        const unsigned char* image, unsigned char* values)
{
    return HWY_DYNAMIC_DISPATCH(ValuePlane)(format, width, stride, rows, image, values);
}

bool DispatchWriteBack(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                       const unsigned char* values, unsigned char* surround, const unsigned char* table,
                       unsigned char* image)
{
    return HWY_DYNAMIC_DISPATCH(WriteBack)(format, width, stride, rows, values, surround, table, image);
}

const ShadowHighlightStageLoops kFastLoops = {DispatchValuePlane, DispatchWriteBack};

}  // namespace
}  // namespace kiv_fast_write_back

const ShadowHighlightStageLoops& FastShadowHighlightStageLoops() { return kiv_fast_write_back::kFastLoops; }

void FastRescaleFactors(const std::uint8_t* values, const std::uint8_t* newValues, std::uint32_t* factors,
                        std::size_t count)
{
    HWY_DYNAMIC_DISPATCH(kiv_fast_write_back::RescaleFactors)(values, newValues, factors, count);
}
#endif  // HWY_ONCE
