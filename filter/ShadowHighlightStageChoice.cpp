// Chooses the loops of the end of the shadow/highlight stage: the vector
// pass when the build has it and the plain path is not forced, else the
// plain lookup and write-back.
#include "FilterPathChoice.h"
#include "ShadowHighlightStage.h"

#if defined(KIV_FILTER_VECTOR_KERNELS)
#include "ShadowHighlightStageFast.h"
#endif

bool ApplyNewValues(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                    const unsigned char* values, unsigned char* surround, const unsigned char* table,
                    unsigned char* image)
{
#if defined(KIV_FILTER_VECTOR_KERNELS)
    if (!PlainFilterPathForced()) {
        return FastApplyNewValues(format, width, stride, rows, values, surround, table, image);
    }
#endif
    LookupNewValues(values, surround, width * rows, table);
    return WriteBackNewValues(format, width, stride, rows, values, surround, image);
}
