#ifndef APPLAUNCHER_LOG_RECORDER_H
#define APPLAUNCHER_LOG_RECORDER_H

#include <vector>

#include "Log.h"

namespace testing_support {

// An appender that keeps a copy of every record it is given.
class RecordingLogAppender : public LogAppender {
public:
    void append(const LogEvent& event) override { events.push_back(event); }

    std::vector<LogEvent> events;
};

// While it lives, the default logger has the given minimum level and hands its
// records to `recorder`; destroying it puts the former level and appender
// back.
class RecordDefaultLogger {
public:
    explicit RecordDefaultLogger(Logger::LogLevel level = Logger::Trace)
        : saved(Logger::defaultLogger()) {
        Logger::defaultLogger() = Logger(&recorder, level);
    }
    ~RecordDefaultLogger() { Logger::defaultLogger() = saved; }

    RecordDefaultLogger(const RecordDefaultLogger&) = delete;
    RecordDefaultLogger& operator=(const RecordDefaultLogger&) = delete;

    RecordingLogAppender recorder;

private:
    const Logger saved;
};

}  // namespace testing_support

#endif
