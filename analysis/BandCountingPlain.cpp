// The reference counting loops: each format's own instantiation of the row
// loops of HistogramRows.h, each value through the table when there is one.
#include "BandCounting.h"

#include "HistogramRows.h"

namespace {

using histogram_rows::CountColourRows;
using histogram_rows::CountGrayRows;

// Level is a type rather than a runtime flag, so each mapping gets its own row loops. The format
// is tested once per band, before any counting, so a refused one leaves the histograms untouched.
template <typename Level>
bool CountBand(std::uint32_t (*histogram)[256], const tagECIMAGEINFO& info, unsigned long rows,
               const unsigned char* data, Level level)
{
    switch (info.format) {
    case EC_FORMAT_XRGB32:
        CountColourRows<LayoutXRGB32>(histogram, rows, data, info.width, info.stride, level);
        return true;
    case EC_FORMAT_BGRX32:
        CountColourRows<LayoutBGRX32>(histogram, rows, data, info.width, info.stride, level);
        return true;
    case EC_FORMAT_RGB24:
        CountColourRows<LayoutRGB24>(histogram, rows, data, info.width, info.stride, level);
        return true;
    // AddData copies these counts into the other two histograms afterwards.
    case EC_FORMAT_GRAY8:
        CountGrayRows(histogram[0], rows, data, info.width, info.stride, level);
        return true;
    default:
        return false;
    }
}

bool CountBandByByte(std::uint32_t (*histogram)[256], const tagECIMAGEINFO& info, unsigned long rows,
                     const unsigned char* data, const unsigned char* table)
{
    // The mapping is chosen here, once per band, not per pixel. If table[10] is 14, a byte of 10
    // counts at level 14; with a null table it counts at level 10.
    return table != nullptr ? CountBand(histogram, info, rows, data, histogram_rows::TableLevel{table})
                            : CountBand(histogram, info, rows, data, histogram_rows::DirectLevel());
}

const BandCountingLoops kPlainLoops = {CountBandByByte};

}  // namespace

const BandCountingLoops& PlainBandCountingLoops() { return kPlainLoops; }
