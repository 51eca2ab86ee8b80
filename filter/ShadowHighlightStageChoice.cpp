// Chooses the loops of the value plane and of the end of the shadow/highlight
// stage: the vector ones when the build has them and the plain path is not
// forced, else the plain ones.
#include "FilterPathChoice.h"
#include "ShadowHighlightStage.h"

#if defined(KIV_FILTER_VECTOR_KERNELS)
#include "fast/ShadowHighlightStageFast.h"
#endif

const ShadowHighlightStageLoops& ChooseShadowHighlightStageLoops()
{
#if defined(KIV_FILTER_VECTOR_KERNELS)
    if (!PlainFilterPathForced()) {
        return FastShadowHighlightStageLoops();
    }
#endif
    return PlainShadowHighlightStageLoops();
}
