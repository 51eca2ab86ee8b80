// How the engine's host turns on the shared logger of CommonLogger() for
// the user: plug-ins only write records; which of them go where is set up
// here, once, before any plug-in runs. Engine-internal; plug-ins never
// include this.
#pragma once

#include <string>

#include "EngineExport.h"

// `level` "debug" or "error" (or empty): records at that level and above
// reach stderr, or, with a configuration, the configuration's appenders.
// `configFile` (or empty): a log4cplus properties file; the logger is
// "ImageEngine", and it passes its records to the root logger's appenders
// too. False with a message when the file cannot be read.
IMAGEENGINE_API bool ConfigureEngineLog(const std::string& level, const std::string& configFile, std::string& error);
