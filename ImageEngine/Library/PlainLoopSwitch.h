// The engine's test switch for plug-ins with two implementations of their
// hot loops. With IMAGEENG_FORCE_PLAIN_LOOPS set to anything but "" or "0",
// every plug-in loaded afterwards runs its plain reference loops, so that a
// test suite runs once on each; a plug-in takes part by exporting
// `extern "C" void ForcePlainFilterPath(bool)`. As libjpeg-turbo's
// JSIMD_FORCENONE, this is for tests and comparisons: results do not change.
#pragma once

#include "EngineExport.h"

// Whether the environment asks for the plain loops; read at every call.
IMAGEENGINE_API bool PlainLoopsRequested();

// Hands the plug-in opened as `library` (a dlopen handle) the switch: true
// when PlainLoopsRequested(), else false. A plug-in without the export is
// left as it is. Call before its entry point runs.
IMAGEENGINE_API void HandOverPlainLoopSwitch(void* library);
