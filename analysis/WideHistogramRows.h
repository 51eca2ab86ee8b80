// Histogram counting that reads the pixels eight bytes at a time. The direct
// loops of HistogramRows.h load every channel byte on its own, besides the
// load and store of its counter: three of this CPU class's memory operations
// per byte where two are needed. Here the bytes come out of 64-bit words in
// registers, and the pre-adjustment table is applied to the counts once at the
// end of the band instead of to every byte: the mapping depends only on the
// value, so the histograms are the same.
#pragma once

#include "BandCounting.h"

const BandCountingLoops& WordBandCountingLoops();
