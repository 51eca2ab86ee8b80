// Row loops of the tone stage, one instantiation per format and per choice
// of master-only or per-channel mapping, so the pixel loops have no tests.
#include "ToneStage.h"

#include "PixelLayouts.h"

namespace {

// Each output byte depends only on the source byte at the same offset, so source and destination
// may be the same buffer. C is read only when PerChannel is true, which lets the master-only
// instantiation receive a null pointer.
template <typename Layout, bool PerChannel>
void ToneRows(std::size_t width, std::size_t stride, std::size_t rows, const unsigned char* source,
              unsigned char* destination, const unsigned char* L, const unsigned char (*C)[256])
{
    constexpr unsigned bpp = Layout::bytesPerPixel;
    constexpr unsigned c0 = Layout::channel0;
    constexpr unsigned c1 = Layout::channel1;
    constexpr unsigned c2 = Layout::channel2;
    for (std::size_t y = 0; y < rows; ++y) {
        const unsigned char* s = source + y * stride;
        unsigned char* d = destination + y * stride;
        for (std::size_t x = 0; x < width; ++x, s += bpp, d += bpp) {
            if constexpr (PerChannel) {
                // The channel table comes first and its result indexes the master table. With
                // C[0][10] = 40 and L[40] = 90, a byte of 10 becomes 90; swapping the lookups
                // would give C[0][L[10]] instead.
                d[c0] = L[C[0][s[c0]]];
                d[c1] = L[C[1][s[c1]]];
                d[c2] = L[C[2][s[c2]]];
            } else {
                d[c0] = L[s[c0]];
                d[c1] = L[s[c1]];
                d[c2] = L[s[c2]];
            }
            if constexpr (Layout::hasPassThrough) {
                // Copied untoned; without this a separate destination would keep its old byte
                // here.
                d[Layout::passThrough] = s[Layout::passThrough];
            }
        }
    }
}

// Gray has one byte per pixel, so x serves as both pixel and byte offset.
void GrayToneRows(std::size_t width, std::size_t stride, std::size_t rows, const unsigned char* source,
                  unsigned char* destination, const unsigned char* L)
{
    for (std::size_t y = 0; y < rows; ++y) {
        const unsigned char* s = source + y * stride;
        unsigned char* d = destination + y * stride;
        for (std::size_t x = 0; x < width; ++x) {
            d[x] = L[s[x]];
        }
    }
}

bool PlainToneStage(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                    const unsigned char* source, unsigned char* destination, const unsigned char* master,
                    const unsigned char (*channelTables)[256])
{
    return DispatchPixelFormat(
        format,
        [&](auto layout) {
            using Layout = decltype(layout);
            // Tested once per call, outside the loops; the pointer's nullness becomes a template
            // argument.
            if (channelTables) {
                ToneRows<Layout, true>(width, stride, rows, source, destination, master, channelTables);
            } else {
                ToneRows<Layout, false>(width, stride, rows, source, destination, master, channelTables);
            }
        },
        [&] { GrayToneRows(width, stride, rows, source, destination, master); });
}

const ToneStageLoops kPlainLoops = {PlainToneStage};

}  // namespace

// The table has static storage duration, so callers may keep the reference.
const ToneStageLoops& PlainToneStageLoops() { return kPlainLoops; }
