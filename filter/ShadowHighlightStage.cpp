// Reference loops of the value plane, the lookup and the write-back.
#include "ShadowHighlightStage.h"

#include <algorithm>
#include <cstring>

#include "PixelLayouts.h"

namespace {

// The plane is packed while the image rows are stride bytes apart, so both row pointers are
// recomputed per row and row padding never enters the plane.
template <typename Layout>
void ValueRows(std::size_t width, std::size_t stride, std::size_t rows, const unsigned char* image,
               unsigned char* values)
{
    constexpr unsigned bpp = Layout::bytesPerPixel;
    for (std::size_t y = 0; y < rows; ++y) {
        const unsigned char* p = image + y * stride;
        unsigned char* v = values + y * width;
        for (std::size_t x = 0; x < width; ++x, p += bpp) {
            v[x] = std::max(p[Layout::channel0], std::max(p[Layout::channel1], p[Layout::channel2]));
        }
    }
}

// Rescales the pixels in place by new / value in 12-bit fixed point. values must have been built
// from this same image before it changed: a colour byte above its recorded value could give a
// result over 255, which the cast would wrap.
template <typename Layout>
void WriteBackRows(std::size_t width, std::size_t stride, std::size_t rows, const unsigned char* values,
                   const unsigned char* newValues, unsigned char* image)
{
    constexpr unsigned bpp = Layout::bytesPerPixel;
    for (std::size_t y = 0; y < rows; ++y) {
        unsigned char* p = image + y * stride;
        const unsigned char* v = values + y * width;
        const unsigned char* n = newValues + y * width;
        for (std::size_t x = 0; x < width; ++x, p += bpp) {
            // A value of 0 means every colour byte is 0, and 0 x k rounds to 0
            // whatever k is: dividing by 1 instead keeps the loop free of a
            // branch and gives the black the rule asks for.
            const std::uint32_t divisor = std::max<std::uint32_t>(v[x], 1);
            // Value 200 with new value 100 gives k = 2048, and a byte of 50 becomes (50 * 2048 +
            // 2048) >> 12 = 25. The division truncates, but the added 2048 makes up for it on the
            // largest byte: value 3 with new value 2 gives k = 2730, and 3 still maps to 2.
            const std::uint32_t k = (static_cast<std::uint32_t>(n[x]) * 4096u) / divisor;
            // Each colour byte is at most the value, so x * k <= new * 4096
            // and the result is at most the new value.
            p[Layout::channel0] = static_cast<unsigned char>((p[Layout::channel0] * k + 2048u) >> 12);
            p[Layout::channel1] = static_cast<unsigned char>((p[Layout::channel1] * k + 2048u) >> 12);
            p[Layout::channel2] = static_cast<unsigned char>((p[Layout::channel2] * k + 2048u) >> 12);
        }
    }
}

}  // namespace

bool BuildValuePlane(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                     const unsigned char* image, unsigned char* values)
{
    return DispatchPixelFormat(
        format, [&](auto layout) { ValueRows<decltype(layout)>(width, stride, rows, image, values); },
        [&] {
            // Gray needs no maximum, but the copy goes row by row because stride may exceed the
            // packed width.
            for (std::size_t y = 0; y < rows; ++y) {
                std::memcpy(values + y * width, image + y * stride, width);
            }
        });
}

void LookupNewValues(const unsigned char* values, unsigned char* surround, std::size_t count,
                     const unsigned char* table)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The index runs up to 255 * 256 + 255 = 65535, so the table needs 65536 entries. Each
        // surround is read before its own slot is overwritten, which makes the in-place update
        // work.
        surround[i] = table[values[i] * 256u + surround[i]];
    }
}

bool WriteBackNewValues(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                        const unsigned char* values, const unsigned char* newValues, unsigned char* image)
{
    return DispatchPixelFormat(
        format, [&](auto layout) { WriteBackRows<decltype(layout)>(width, stride, rows, values, newValues, image); },
        [&] {
            for (std::size_t y = 0; y < rows; ++y) {
                std::memcpy(image + y * stride, newValues + y * width, width);
            }
        });
}

namespace {

bool PlainApplyNewValues(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                         const unsigned char* values, unsigned char* surround, const unsigned char* table,
                         unsigned char* image)
{
    // The lookup has to run first, as it turns surround into the new values the write-back reads;
    // values stays intact because it is the divisor there. An unknown format returns false with
    // the image untouched but surround already overwritten.
    LookupNewValues(values, surround, width * rows, table);
    return WriteBackNewValues(format, width, stride, rows, values, surround, image);
}

const ShadowHighlightStageLoops kPlainLoops = {BuildValuePlane, PlainApplyNewValues};

}  // namespace

const ShadowHighlightStageLoops& PlainShadowHighlightStageLoops() { return kPlainLoops; }
