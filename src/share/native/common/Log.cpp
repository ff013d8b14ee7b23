#include "Log.h"

#include <unistd.h>

#include <iostream>
#include <new>

#include "FileUtils.h"
#include "PipeSignal.h"

namespace {

// The default logger and its first appender live in raw static storage that is
// never destroyed, so that logging keeps working while other statics are torn
// down at exit.
alignas(Logger) unsigned char defaultLoggerMemory[sizeof(Logger)];
alignas(StreamLogAppender) unsigned char defaultLogAppenderMemory[sizeof(StreamLogAppender)];
Logger* defaultLoggerPtr = nullptr;

enum State { NotInitialized = 0, Initializing = 1, Initialized = 2 };
int state = NotInitialized;

}  // namespace

const char* logLevelName(Logger::LogLevel level) {
    switch (level) {
        case Logger::Trace:
            return "TRACE";
        case Logger::Info:
            return "INFO";
        case Logger::Warning:
            return "WARNING";
        case Logger::Error:
            return "ERROR";
    }
    return "UNKNOWN";
}

Logger& Logger::defaultLogger() {
    if (!defaultLoggerPtr) {
        defaultLoggerPtr = new (defaultLoggerMemory) Logger(nullptr);
    }
    // Whoever set no appender gets the first one back rather than a logger
    // that crashes on its next record.
    if (!defaultLoggerPtr->appender) {
        defaultLoggerPtr->appender =
            new (defaultLogAppenderMemory) StreamLogAppender(std::cout, STDOUT_FILENO);
    }
    if (state == NotInitialized) {
        state = Initializing;
        initializeLogging();
        state = Initialized;
    } else if (state == Initializing) {
        initializingLogging();
    }
    return *defaultLoggerPtr;
}

void Logger::log(LogLevel level, const char* fileName, int lineNumber, const char* functionName,
                 const std::string& message) const {
    LogEvent event;
    LogEvent::init(event);
    event.levelName = logLevelName(level);
    event.fileName = FileUtils::basename(fileName);
    event.lineNumber = lineNumber;
    event.functionName = functionName;
    event.message = message;
    appender->append(event);
}

void StreamLogAppender::append(const LogEvent& event) {
    std::string platformPrefix;
    LogEvent::appendFormatted(event, platformPrefix);
    // The whole record is composed first so that it reaches the stream in one
    // piece.
    const std::string text =
        (tstrings::any() << "[" << platformPrefix << event.fileName << ":" << event.lineNumber
                         << " (" << event.functionName << ")]\n\t" << event.levelName << ": "
                         << event.message)
            .str();
    auto write = [this, &text] { *stream << text << std::endl; };
    withoutPipeSignal(descriptor, write);
}

Logger::ScopeTracer::ScopeTracer(Logger& logger, LogLevel level, const char* fileName,
                                 int lineNumber, const char* functionName,
                                 const std::string& scopeName)
    : logger(logger), level(level), lineNumber(lineNumber), enabled(logger.isLoggable(level)) {
    if (!enabled) {
        return;
    }
    this->fileName = fileName;
    this->functionName = functionName;
    this->scopeName = scopeName;
    logger.log(level, fileName, lineNumber, functionName, "Entering " + scopeName);
}

Logger::ScopeTracer::~ScopeTracer() {
    if (!enabled) {
        return;
    }
    // Joined without a stream: a silent launch frame writes this record too,
    // and a stream's set-up would be most of its cost.
    logger.log(level, fileName.c_str(), 0, functionName.c_str(),
               "Exiting " + scopeName + " (entered at " + FileUtils::basename(fileName) + ":" +
                   std::to_string(lineNumber) + ")");
}
