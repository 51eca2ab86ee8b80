// The vector tone stage, for whatever instruction set the processor offers:
// the same bytes as the plain loops (ToneStage.h), the same arguments.
#pragma once

#include "ToneStage.h"

const ToneStageLoops& FastToneStageLoops();
