// Chooses the passes of one smoothing call: the vector passes when the build
// has them, the plain path is not forced and the tuning is one they give the
// plain bytes for; else the plain ones.
#include "BilateralPasses.h"
#include "FilterPathChoice.h"

#if defined(KIV_FILTER_VECTOR_KERNELS)
#include "fast/BilateralPassesFast.h"
#endif

const BilateralPassLoops& ChooseBilateralPassLoops(const std::int32_t* weights, std::size_t taps)
{
#if defined(KIV_FILTER_VECTOR_KERNELS)
    if (!PlainFilterPathForced() && FastBilateralPassLoopsFit(weights, taps)) {
        return FastBilateralPassLoops();
    }
#else
    (void)weights;
    (void)taps;
#endif
    return PlainBilateralPassLoops();
}
