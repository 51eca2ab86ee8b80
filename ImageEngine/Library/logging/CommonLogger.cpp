// The engine's shared logger, "ImageEngine". By default it records ERROR and
// above into a null appender (an error report also reaches stderr by itself);
// the host or a test attaches appenders and sets the level it wants.
#include <log4cplus/appender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/nullappender.h>

#include "CommonLogger.h"

namespace {
log4cplus::Logger SetUp()
{
    log4cplus::initialize();
    log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("ImageEngine"));
    logger.setAdditivity(false);
    logger.setLogLevel(log4cplus::ERROR_LOG_LEVEL);
    logger.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    return logger;
}
}  // namespace

log4cplus::Logger CommonLogger()
{
    static const log4cplus::Logger logger = SetUp();
    return logger;
}
