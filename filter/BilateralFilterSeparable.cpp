// CExpcorrFilter::BilateralFilterSeparable: the row pass, a copy of its
// result as the work plane, then the column pass. Pixels whose window would
// leave the plane keep the value of the preceding pass; borders are never
// extended or mirrored.
#include <cstring>

#include "BilateralPasses.h"
#include "ExpcorrFilter.h"
#include "WorkPlane.h"

int CExpcorrFilter::BilateralFilterSeparable(const unsigned char* input, unsigned char* output, unsigned long width,
                                             unsigned long rows)
{
    const std::int32_t* weights = m_rangeWeights + 255;  // centred on difference 0
    const std::size_t taps = m_kernelSize;
    const BilateralPasses& passes = ChooseBilateralPasses(weights, taps);

    // Apply allocated the planes, so width x rows fits size_t.
    passes.rowPass(input, output, width, rows, weights, taps);

    WorkPlane work(width, rows);
    if (!work.data()) {
        return -1;
    }
    std::memcpy(work.data(), output, work.bytes());
    passes.columnPass(work.data(), output, width, rows, weights, taps);
    return 0;
}
