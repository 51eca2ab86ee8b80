// Row conversion for the writers: one switch per row, a flat loop per pixel.
#include "RowConversion.h"

#include <cstring>

#include "PixelFormatLayouts.h"

// Maps engine pixel formats to the byte orders that image files store, and converts rows between
// the two. A caller settles on a layout, sizes its row buffer with BytesPerFilePixel and then
// converts row by row. Nothing here keeps state or checks the target's size, so the layout passed
// must be the one the buffer was sized for.
unsigned BytesPerFilePixel(FileLayout layout)
{
    switch (layout) {
    case FileLayout::Gray:
        return 1;
    case FileLayout::Rgb:
        return 3;
    case FileLayout::Rgba:
        return 4;
    case FileLayout::GrayAlpha:
        return 2;
    }
    return 0;
}

FileLayout LayoutFor(ImageFormat format, bool keepAlpha)
{
    if (format == IF_GRAY8) {
        return FileLayout::Gray;
    }
    if (format == IF_BGRX32 && keepAlpha) {
        return FileLayout::Rgba;
    }
    return FileLayout::Rgb;
}

namespace {

// Copies R G B of each pixel to the target, in that order.
void GatherRgb(const unsigned char* source, unsigned width, const PixelFormatLayout& layout, unsigned char* target)
{
    const unsigned step = layout.bytesPerPixel;
    const unsigned r = layout.red;
    const unsigned g = layout.green;
    const unsigned b = layout.blue;
    // The source moves by its own pixel size and the target by 3, so the spare byte of a 32-bit
    // format is dropped.
    for (unsigned x = 0; x < width; ++x, source += step, target += 3) {
        target[0] = source[r];
        target[1] = source[g];
        target[2] = source[b];
    }
}

}  // namespace

void ConvertRow(const unsigned char* source, ImageFormat format, unsigned width, FileLayout layout,
                unsigned char* target)
{
    switch (format) {
    // These bytes already lie in file order. `layout` is not looked at, so a gray row stays 1 byte
    // per pixel even if Rgb is asked for.
    case IF_GRAY8:
    case IF_RGB24:
        std::memcpy(target, source, static_cast<std::size_t>(width) * BytesPerPixel(format));
        return;
    case IF_BGR24:
    case IF_XRGB32:
    case IF_XBGR32:
        GatherRgb(source, width, LayoutOf(format), target);
        return;
    case IF_BGRX32:
        // Only this format has two possible results, so only here does the layout decide.
        if (layout == FileLayout::Rgba) {
            constexpr PixelFormatLayout bgrx = LayoutOf(IF_BGRX32);
            for (unsigned x = 0; x < width; ++x, source += 4, target += 4) {
                target[0] = source[bgrx.red];
                target[1] = source[bgrx.green];
                target[2] = source[bgrx.blue];
                target[3] = source[bgrx.spare];
            }
        } else {
            GatherRgb(source, width, LayoutOf(format), target);
        }
        return;
    }
}

FileLayout LayoutWithAlpha(ImageFormat format) { return format == IF_GRAY8 ? FileLayout::GrayAlpha : FileLayout::Rgba; }

void ConvertRowWithAlpha(const unsigned char* source, ImageFormat format, const unsigned char* alpha, unsigned width,
                         FileLayout layout, unsigned char* target)
{
    if (layout == FileLayout::GrayAlpha) {
        for (unsigned x = 0; x < width; ++x, target += 2) {
            target[0] = source[x];
            target[1] = alpha[x];
        }
        return;
    }
    // The colour goes to the front half of the row first, then spreads out
    // from the right so that no pixel is overwritten before it is moved.
    ConvertRow(source, format, width, FileLayout::Rgb, target);
    // With 2 pixels, bytes 3 to 5 move to 4 to 6 before alpha 0 lands on byte 3. Within a pixel
    // the order matters too: for x = 1, byte 4 must reach 5 before byte 3 is written over it.
    for (unsigned x = width; x-- > 0;) {
        target[4 * x + 3] = alpha[x];
        target[4 * x + 2] = target[3 * x + 2];
        target[4 * x + 1] = target[3 * x + 1];
        target[4 * x + 0] = target[3 * x + 0];
    }
}
