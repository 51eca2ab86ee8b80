// The AVX2 passes; only present when the build has BilateralPassesAvx2.cpp
// (KIV_FILTER_HAVE_AVX2). Callers must check the processor and the
// weights first (BilateralPassChoice).
#pragma once

#include "BilateralPasses.h"

const BilateralPasses& Avx2BilateralPasses();
