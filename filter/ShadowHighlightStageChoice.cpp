// Chooses the loops of the value plane and of the end of the shadow/highlight
// stage: the vector passes when the build has them and the plain path is not
// forced, else the plain loops.
#include "FilterPathChoice.h"
#include "ShadowHighlightStage.h"

#if defined(KIV_FILTER_VECTOR_KERNELS)
#include "fast/ShadowHighlightStageFast.h"
#endif

bool TakeValuePlane(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                    const unsigned char* image, unsigned char* values)
{
#if defined(KIV_FILTER_VECTOR_KERNELS)
    if (!PlainFilterPathForced()) {
        return FastBuildValuePlane(format, width, stride, rows, image, values);
    }
#endif
    return BuildValuePlane(format, width, stride, rows, image, values);
}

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
