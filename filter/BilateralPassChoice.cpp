// Chooses the passes of one smoothing call: the AVX2 passes when the build
// has them, the processor runs them, the plain path is not forced and the
// tuning is the one their exact division was proven for; else the plain ones.
#include "BilateralPasses.h"
#include "FilterPathChoice.h"

#if defined(KIV_FILTER_HAVE_AVX2)
#include "BilateralPassesAvx2.h"
#endif

namespace {

#if defined(KIV_FILTER_HAVE_AVX2)
// Nine taps, every weight in 0..1000 and the centre's own weight at least
// 17: the bounds under which the AVX2 reciprocal division is exact.
bool Avx2HandlesTuning(const std::int32_t* weights, std::size_t taps)
{
    if (taps != 9 || weights[0] < 17) {
        return false;
    }
    for (int d = -255; d <= 255; ++d) {
        if (weights[d] < 0 || weights[d] > 1000) {
            return false;
        }
    }
    return true;
}
#endif

}  // namespace

const BilateralPasses& ChooseBilateralPasses(const std::int32_t* weights, std::size_t taps)
{
#if defined(KIV_FILTER_HAVE_AVX2)
    static const bool s_processorHasAvx2 = __builtin_cpu_supports("avx2");
    if (!PlainFilterPathForced() && s_processorHasAvx2 && Avx2HandlesTuning(weights, taps)) {
        return Avx2BilateralPasses();
    }
#else
    (void)weights;
    (void)taps;
#endif
    return PlainBilateralPasses();
}
