// One log record through the engine's shared logger.
#pragma once

#include <sstream>

#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

#include "CommonLogger.h"

// The level is asked first, and the message is composed only when the level
// is enabled. The record carries the file and line of the statement.
#define OUTPUTSTUFF_LOG(level, pieces)                                                      \
    do {                                                                                    \
        if (CommonLogger().isEnabledFor(level)) {                                           \
            std::ostringstream outputStuffMessage_;                                         \
            outputStuffMessage_ << pieces;                                                  \
            CommonLogger().forcedLog(level, outputStuffMessage_.str(), __FILE__, __LINE__); \
        }                                                                                   \
    } while (false)
