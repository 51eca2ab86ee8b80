// Chooses the loops of the tone stage: the vector ones when the build has
// them and the plain path is not forced, else the plain ones.
#include "FilterPathChoice.h"
#include "ToneStage.h"

#if defined(KIV_FILTER_VECTOR_KERNELS)
#include "fast/ToneStageFast.h"
#endif

bool RunToneStage(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                  const unsigned char* source, unsigned char* destination, const unsigned char* master,
                  const unsigned char (*channelTables)[256])
{
#if defined(KIV_FILTER_VECTOR_KERNELS)
    if (!PlainFilterPathForced()) {
        return FastApplyToneStage(format, width, stride, rows, source, destination, master, channelTables);
    }
#endif
    return ApplyToneStage(format, width, stride, rows, source, destination, master, channelTables);
}
