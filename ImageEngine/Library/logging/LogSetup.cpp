/*
 * Points the engine's logger at a configuration file, at standard error, or leaves it unchanged
 * when both strings are empty. The file is applied first and the level second, so a level given
 * with a file overrides the file's level for this logger. An unreadable file returns false before
 * the logger is touched.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include <log4cplus/configurator.h>
#include <log4cplus/consoleappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/loglevel.h>

#include "CommonLogger.h"
#include "EngineLogSetup.h"

bool ConfigureEngineLog(const std::string& level, const std::string& configFile, std::string& error)
{
    log4cplus::Logger logger = CommonLogger();
    if (!configFile.empty()) {
        // doConfigure returns no result, so readability is tested here first.
        std::ifstream probe(configFile);
        if (!probe) {
            error = "cannot read the log configuration '" + configFile + "': " + std::strerror(errno);
            return false;
        }
        // The file decides: the silent default appender and the ERROR
        // threshold give way, so that a file naming only the root logger
        // receives the engine's records too.
        logger.removeAllAppenders();
        logger.setAdditivity(true);
        logger.setLogLevel(log4cplus::NOT_SET_LOG_LEVEL);
        log4cplus::PropertyConfigurator::doConfigure(LOG4CPLUS_STRING_TO_TSTRING(configFile));
    }
    if (!level.empty()) {
        // Any non-empty level except "debug" selects ERROR, so "info" does too.
        logger.setLogLevel(level == "debug" ? log4cplus::DEBUG_LOG_LEVEL : log4cplus::ERROR_LOG_LEVEL);
        if (configFile.empty()) {
            logger.removeAllAppenders();
            log4cplus::SharedAppenderPtr toStderr(new log4cplus::ConsoleAppender(true, true));
            toStderr->setLayout(std::unique_ptr<log4cplus::Layout>(
                new log4cplus::PatternLayout(LOG4CPLUS_TEXT("imageeng: log %p %m (%b:%L)%n"))));
            logger.addAppender(toStderr);
        }
    }
    return true;
}
