// CExpcorrFilter::BilateralFilterSeparable: the row pass, then the column
// pass over the row result. Pixels whose window would leave the plane keep
// the value of the preceding pass; borders are never extended or mirrored.
// The row pass writes the work plane directly and only the rows the column
// pass leaves alone are copied to the output: the same planes as a row pass
// into the output and a copy of all of it, with less copying.
#include <cstring>

#include "BilateralPasses.h"
#include "ExpcorrFilter.h"
#include "WorkPlane.h"

int CExpcorrFilter::BilateralFilterSeparable(const unsigned char* input, unsigned char* output, unsigned long width,
                                             unsigned long rows)
{
    const std::int32_t* weights = m_rangeWeights + 255;  // centred on difference 0
    const std::size_t taps = m_kernelSize;
    const BilateralPassLoops& passes = ChooseBilateralPassLoops(weights, taps);

    // Apply allocated the planes, so width x rows fits size_t.
    WorkPlane work(width, rows);
    if (!work.data()) {
        // Without a work plane the output holds the row result, as it would
        // have before the copy into the work plane.
        passes.rowPass(input, output, width, rows, weights, taps);
        return -1;
    }
    passes.rowPass(input, work.data(), width, rows, weights, taps);

    // The rows the column pass leaves alone keep the row pass's result: the
    // first taps / 2 and those after the last centre whose window fits, or
    // all of them when no window fits.
    const std::size_t half = taps / 2;
    if (taps >= rows) {
        std::memcpy(output, work.data(), work.bytes());
        return 0;
    }
    const std::size_t firstKept = rows - taps + half + 1;  // one past the last centre
    std::memcpy(output, work.data(), half * width);
    std::memcpy(output + firstKept * width, work.data() + firstKept * width, (rows - firstKept) * width);
    passes.columnPass(work.data(), output, width, rows, weights, taps);
    return 0;
}
