// Which implementation of the hot loops the filter and the analysis use. The
// plain loops are the reference; the faster ones (the filter's vector
// kernels, the analysis's word-at-a-time counting) give the same bytes.
//
// Every stage with two implementations has the same shape: a table of its
// loops, <Stage>Loops, filled by Plain<Stage>Loops() with the reference and
// by Fast<Stage>Loops() (or Word<Stage>Loops()) with the faster ones, and
// Choose<Stage>Loops() in <Stage>Choice.cpp, the one place that asks this
// switch and the build which to take. Callers only ever call the chooser.
#pragma once

#include "AdjustmentExport.h"

// On Linux the module exports the switch by these plain names, so that the
// engine's test side can hand it its own (see the engine's
// PlainLoopSwitch.h); the Windows DLL has the plain loops only and exports
// the module's classes alone.
#if defined(_WIN32)
#define KIV_FILTER_PATH_API
#else
#define KIV_FILTER_PATH_API KIV_ADJUSTMENT_API
#endif

extern "C" {

// true: every later Apply and AddData uses the plain loops. Not
// synchronised: set it before filters run, never while one does.
KIV_FILTER_PATH_API void ForcePlainFilterPath(bool force);
KIV_FILTER_PATH_API bool PlainFilterPathForced();

}  // extern "C"
