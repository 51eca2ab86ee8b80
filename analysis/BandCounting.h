// Counting one band of rows into the analysis's three histograms.
#pragma once

#include <cstdint>

#include "ExpcorrTypes.h"

struct BandCountingLoops {
    // Adds the band's counts to `histogram` (each value passed through
    // `table` when it is not null) and returns true; false, counting nothing,
    // for a format the analysis does not take (XBGR32 and BGR24 among them).
    // Gray counts into histogram[0] alone.
    bool (*countBand)(std::uint32_t (*histogram)[256], const tagECIMAGEINFO& info, unsigned long rows,
                      const unsigned char* data, const unsigned char* table);
};

// The reference: a byte at a time (HistogramRows.h).
const BandCountingLoops& PlainBandCountingLoops();

// The plain loops or the word-at-a-time ones (FilterPathChoice.h); both give
// the same histograms.
const BandCountingLoops& ChooseBandCountingLoops();
