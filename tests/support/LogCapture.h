// Captures the records of the engine's shared logger in memory, with a real
// log4cplus appender, for the life of the object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/spi/loggingevent.h>

#include "CommonLogger.h"

struct LogRecord {
    log4cplus::LogLevel level;
    std::string message;
    std::string file;
    int line;
};

class MemoryAppender : public log4cplus::Appender {
public:
    // destructorImpl() must run from this destructor: it calls the virtual close(), which a base
    // destructor could no longer dispatch to this class.
    ~MemoryAppender() override { destructorImpl(); }
    void close() override {}

    // Returns a copy made under the mutex, so a test can walk the records while other threads
    // still log.
    std::vector<LogRecord> Records()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_records;
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_records.push_back({event.getLogLevel(), event.getMessage(), event.getFile(), event.getLine()});
    }

private:
    std::mutex m_mutex;
    std::vector<LogRecord> m_records;
};

class LogCapture {
public:
    // The old level is read in the initializer list, before the body overwrites it.
    explicit LogCapture(log4cplus::LogLevel level)
        : m_logger(CommonLogger()), m_previousLevel(m_logger.getLogLevel()), m_appender(new MemoryAppender)
    {
        m_logger.setLogLevel(level);
        m_logger.addAppender(log4cplus::SharedAppenderPtr(m_appender));
    }
    ~LogCapture()
    {
        // log4cplus keeps the reference count inside the appender, so wrapping the raw pointer a
        // second time shares the logger's count. Removal drops the logger's reference, and the
        // appender dies with this temporary unless someone else holds it.
        m_logger.removeAppender(log4cplus::SharedAppenderPtr(m_appender));
        m_logger.setLogLevel(m_previousLevel);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> Records() { return m_appender->Records(); }

private:
    log4cplus::Logger m_logger;
    log4cplus::LogLevel m_previousLevel;
    MemoryAppender* m_appender;  // owned by the logger through the shared pointer
};
