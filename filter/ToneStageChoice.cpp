// Chooses the loops of the tone stage: the vector ones when the build has
// them and the plain path is not forced, else the plain ones.
#include "FilterPathChoice.h"
#include "ToneStage.h"

#if defined(KIV_FILTER_VECTOR_KERNELS)
#include "fast/ToneStageFast.h"
#endif

const ToneStageLoops& ChooseToneStageLoops()
{
#if defined(KIV_FILTER_VECTOR_KERNELS)
    if (!PlainFilterPathForced()) {
        return FastToneStageLoops();
    }
#endif
    return PlainToneStageLoops();
}
