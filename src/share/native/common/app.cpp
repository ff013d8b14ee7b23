#include "app.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "ErrorHandling.h"
#include "FailureAlert.h"
#include "PipeSignal.h"
#include "SysInfo.h"
#include "SystemLog.h"
#include "tstrings.h"

namespace {

// Points at the launch frame's message while a failure is being reported.
const std::string* theLastErrorMsg = nullptr;

class StandardLogAppender : public LogAppender {
public:
    void append(const LogEvent& event) override {
        auto write = [&event] {
            std::cerr << "[" << event.levelName << "] " << event.fileName << ":" << event.lineNumber
                      << ": " << event.message << std::endl;
        };
        withoutPipeSignal(STDERR_FILENO, write);
    }
};

// The user's one line, also when a path in the message holds a line feed (a
// bundle may lie in any directory): each is written as the two characters \n.
// The same line goes to the system log, and for a start that the system made
// and that has no terminal, to an alert.
class LastErrorLogAppender : public LogAppender {
public:
    void append(const LogEvent&) override {
        // The alert logs its result through the same logger: that record
        // goes to the debug output and is no failure of its own.
        if (alerting) {
            return;
        }
        const std::string message = theLastErrorMsg ? *theLastErrorMsg : std::string();
        const std::string line = tstrings::replace(message, "\n", "\\n");
        auto write = [&line] { std::cerr << line << std::endl; };
        withoutPipeSignal(STDERR_FILENO, write);
        SystemLog::reportFailure(line);
        alerting = true;
        FailureAlert::reportFailure(line);
        alerting = false;
    }

private:
    bool alerting = false;
};

// Above every level: with logging off no statement builds a message that the
// discarding appender would drop. Error reports log without asking, so the
// failure message still reaches the last-error appender.
constexpr Logger::LogLevel silentLevel = static_cast<Logger::LogLevel>(Logger::Error + 1);

// Holds the default logger at silentLevel while a silent frame runs its
// routine and lets every level through again when it ends. Made after the
// frame's scope tracer, so that the tracer records as it would at Trace: its
// exit record shows when the runtime switched logging on and entered main
// again meanwhile.
class SilentWhileRunning {
public:
    SilentWhileRunning(Logger& logger, bool silent) : logger(silent ? &logger : nullptr) {
        if (silent) {
            logger.setLevel(silentLevel);
        }
    }

    ~SilentWhileRunning() {
        if (logger) {
            logger->setLevel(Logger::Trace);
        }
    }

    SilentWhileRunning(const SilentWhileRunning&) = delete;
    SilentWhileRunning& operator=(const SilentWhileRunning&) = delete;

private:
    Logger* logger;
};

NopLogAppender nopLogAppender;
StandardLogAppender standardLogAppender;
LastErrorLogAppender lastErrorLogAppender;

// Installs the extra appender when the protected region of the launch frame
// ends, so that records of the routine itself never reach it but the failure
// report does.
class SetLoggerAtEndOfScope {
public:
    SetLoggerAtEndOfScope(std::unique_ptr<WithExtraLogAppender>& withExtraAppender,
                          LogAppender* extraAppender)
        : withExtraAppender(withExtraAppender), extraAppender(extraAppender) {}

    ~SetLoggerAtEndOfScope() {
        try {
            withExtraAppender.reset(new WithExtraLogAppender(extraAppender));
        } catch (const std::runtime_error& e) {
            reportError(QV_SOURCE_CODE_POS, e);
        } catch (...) {
            reportUnknownError(QV_SOURCE_CODE_POS);
        }
    }

    SetLoggerAtEndOfScope(const SetLoggerAtEndOfScope&) = delete;
    SetLoggerAtEndOfScope& operator=(const SetLoggerAtEndOfScope&) = delete;

private:
    std::unique_ptr<WithExtraLogAppender>& withExtraAppender;
    LogAppender* extraAppender;
};

}  // namespace

void TeeLogAppender::append(const LogEvent& event) {
    if (first) {
        first->append(event);
    }
    if (second) {
        second->append(event);
    }
}

WithExtraLogAppender::WithExtraLogAppender(LogAppender* extra)
    : savedAppender(Logger::defaultLogger().getAppender()), tee(savedAppender, extra) {
    Logger::defaultLogger().setAppender(&tee);
}

WithExtraLogAppender::~WithExtraLogAppender() {
    Logger::defaultLogger().setAppender(savedAppender);
}

namespace app {

bool isWithLogging() {
    return SysInfo::getEnvVariable(std::nothrow, "QUORVANE_DEBUG", std::string()) == "true";
}

int launch(const std::nothrow_t&, LauncherFunc func, LogAppender* lastErrorLogAppender) {
    const bool withLogging = isWithLogging();
    Logger& logger = Logger::defaultLogger();
    if (withLogging) {
        logger.setAppender(&standardLogAppender);
    } else {
        logger.setAppender(&nopLogAppender);
    }
    // A silent frame that is still running, the one that entered the runtime,
    // may hold the level down.
    logger.setLevel(Logger::Trace);

    const Logger::ScopeTracer tracer(logger, Logger::Trace, __FILE__, __LINE__, "launch", "launch");
    const SilentWhileRunning silent(logger, !withLogging);

    std::unique_ptr<WithExtraLogAppender> withExtraAppender;
    std::string errorMsg;
    LogAppender* extraAppender =
        lastErrorLogAppender ? lastErrorLogAppender : &::lastErrorLogAppender;

    int status = 0;
    try {
        const SetLoggerAtEndOfScope setLogger(withExtraAppender, extraAppender);
        func();
    } catch (const std::runtime_error& e) {
        // The launcher's own errors show the text their thrower wrote, any
        // other the system's text for the error number it left.
        const QvErrorBase* own = dynamic_cast<const QvErrorBase*>(&e);
        errorMsg = own ? std::string(own->rawMessage()) : lastCRTError();
        theLastErrorMsg = &errorMsg;
        reportError(QV_SOURCE_CODE_POS, e);
        status = 1;
    } catch (...) {
        errorMsg = "Unknown error";
        theLastErrorMsg = &errorMsg;
        reportUnknownError(QV_SOURCE_CODE_POS);
        status = 1;
    }

    theLastErrorMsg = nullptr;
    withExtraAppender.reset();
    return status;
}

}  // namespace app
