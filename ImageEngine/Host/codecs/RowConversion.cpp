// Row conversion for the writers: one switch per row, a flat loop per pixel.
#include "RowConversion.h"

#include <cstring>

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

// Copies R G B found at byte offsets r, g, b of each `step`-byte pixel.
void GatherRgb(const unsigned char* source, unsigned width, unsigned step, unsigned r, unsigned g, unsigned b,
               unsigned char* target)
{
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
    case IF_GRAY8:
    case IF_RGB24:
        std::memcpy(target, source, static_cast<std::size_t>(width) * BytesPerPixel(format));
        return;
    case IF_BGR24:
        GatherRgb(source, width, 3, 2, 1, 0, target);
        return;
    case IF_XRGB32:
        GatherRgb(source, width, 4, 1, 2, 3, target);
        return;
    case IF_XBGR32:
        GatherRgb(source, width, 4, 3, 2, 1, target);
        return;
    case IF_BGRX32:
        if (layout == FileLayout::Rgba) {
            for (unsigned x = 0; x < width; ++x, source += 4, target += 4) {
                target[0] = source[2];
                target[1] = source[1];
                target[2] = source[0];
                target[3] = source[3];
            }
        } else {
            GatherRgb(source, width, 4, 2, 1, 0, target);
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
    for (unsigned x = width; x-- > 0;) {
        target[4 * x + 3] = alpha[x];
        target[4 * x + 2] = target[3 * x + 2];
        target[4 * x + 1] = target[3 * x + 1];
        target[4 * x + 0] = target[3 * x + 0];
    }
}
