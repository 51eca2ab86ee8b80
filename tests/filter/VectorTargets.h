// Runs a check once for every instruction set the filter's vector kernels
// were compiled for and this processor runs, each time dispatching to that
// one only; the dispatch is back to its own choice afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#if defined(KIV_FILTER_VECTOR_KERNELS)
#include "hwy/targets.h"
#endif

template <typename Check>
void ForEachVectorTarget(Check check)
{
#if !defined(KIV_FILTER_VECTOR_KERNELS)
    (void)check;
    GTEST_SKIP() << "built without the vector kernels";
#else
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        check();
    }
    hwy::SetSupportedTargetsForTest(0);
#endif
}
