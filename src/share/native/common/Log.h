#ifndef APPLAUNCHER_LOG_H
#define APPLAUNCHER_LOG_H

#include <ostream>
#include <string>

#include "PlatformLogEvent.h"
#include "tstrings.h"

// One record, built by Logger::log and handed to the appender.
struct LogEvent : public PlatformLogEvent {
    std::string levelName;
    std::string fileName;  // base name of the source file
    int lineNumber = 0;    // 0 in a scope tracer's exit record
    std::string functionName;
    std::string message;

    // Fills the platform part of a fresh record.
    static void init(PlatformLogEvent& event);
    // Appends the platform part's text to out.
    static void appendFormatted(const PlatformLogEvent& event, std::string& out);
};

// Where records go. An appender may ignore, forward or write a record.
class LogAppender {
public:
    virtual ~LogAppender() {}
    virtual void append(const LogEvent& event) = 0;
};

// Writes each record as "[<file>:<line> (<function>)]\n\t<LEVEL>: <message>\n"
// in one insertion followed by a flush, without SIGPIPE (PipeSignal.h) for a
// reader that has gone. descriptor is the one the stream writes to, -1 for a
// stream that writes to none. Does not own the stream.
class StreamLogAppender : public LogAppender {
public:
    StreamLogAppender(std::ostream& stream, int descriptor)
        : stream(&stream), descriptor(descriptor) {}
    void append(const LogEvent& event) override;

private:
    std::ostream* stream;
    int descriptor;
};

class Logger {
public:
    // A fixed underlying type, so that any int (7, -1) is a valid level and
    // gets the label "UNKNOWN" instead of being undefined behaviour.
    enum LogLevel : int {
        Trace = 0,
        Info = 1,
        Warning = 2,
        Error = 3,
    };

    // The process-wide logger, made on first use with minimum level Trace and
    // an appender writing to standard output, which it gets back whenever its
    // appender was set to null; never destroyed.
    static Logger& defaultLogger();

    // Platform hooks run by the first defaultLogger() call, and by a call made
    // while that first one runs them.
    static void initializeLogging();
    static void initializingLogging();

    explicit Logger(LogAppender* appender, LogLevel level = Trace)
        : level(level), appender(appender) {}

    bool isLoggable(LogLevel level) const { return level >= this->level; }
    void setLevel(LogLevel v) { level = v; }

    // Hands one record to the current appender; does not ask isLoggable.
    // fileName is cut to its base name, any level outside the enumeration is
    // labelled "UNKNOWN".
    void log(LogLevel level, const char* fileName, int lineNumber, const char* functionName,
             const std::string& message) const;

    // The caller owns the appender, which must outlive its installation.
    LogAppender* getAppender() const { return appender; }
    void setAppender(LogAppender* v) { appender = v; }

    // Logs "Entering <scope>" now and "Exiting <scope> (entered at
    // <file>:<line>)" with line 0 when destroyed, if level was loggable at
    // construction.
    class ScopeTracer {
    public:
        ScopeTracer(Logger& logger, LogLevel level, const char* fileName, int lineNumber,
                    const char* functionName, const std::string& scopeName);
        ~ScopeTracer();

        ScopeTracer(const ScopeTracer&) = delete;
        ScopeTracer& operator=(const ScopeTracer&) = delete;

    private:
        Logger& logger;
        LogLevel level;
        std::string fileName;
        int lineNumber;
        std::string functionName;
        std::string scopeName;
        bool enabled;
    };

private:
    LogLevel level;
    LogAppender* appender;
};

// The label of a level in records: "TRACE", "INFO", "WARNING", "ERROR", or
// "UNKNOWN" for any other value.
const char* logLevelName(Logger::LogLevel level);

// Logs msg (a chain of << operands) at level from the calling statement; the
// message is built only when the level is loggable.
#define QV_LOG(level, msg)                                         \
    do {                                                           \
        const Logger& qvLogger_ = Logger::defaultLogger();         \
        if (qvLogger_.isLoggable(level)) {                         \
            qvLogger_.log(level, __FILE__, __LINE__, __FUNCTION__, \
                          (tstrings::any() << msg).str());         \
        }                                                          \
    } while (0)

#define LOG_TRACE(msg) QV_LOG(Logger::Trace, msg)
#define LOG_WARNING(msg) QV_LOG(Logger::Warning, msg)

#endif
