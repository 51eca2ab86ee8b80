// The engine's shared logger. Every component obtains it anew for each use.
#pragma once

#include <log4cplus/logger.h>

#include "EngineExport.h"

IMAGEENGINE_API log4cplus::Logger CommonLogger();
