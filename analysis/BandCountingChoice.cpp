// Chooses the counting loops: the word-at-a-time ones when the build has them
// and the plain path is not forced, else the plain ones.
#include "BandCounting.h"
#include "FilterPathChoice.h"

#if defined(KIV_ANALYSIS_WORD_LOOPS)
#include "WideHistogramRows.h"
#endif

const BandCountingLoops& ChooseBandCountingLoops()
{
#if defined(KIV_ANALYSIS_WORD_LOOPS)
    if (!PlainFilterPathForced()) {
        return WordBandCountingLoops();
    }
#endif
    return PlainBandCountingLoops();
}
