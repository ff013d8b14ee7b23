#include "app.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "ErrorHandling.h"
#include "SysInfo.h"
#include "tstrings.h"

namespace {

// Points at the launch frame's message while a failure is being reported.
const std::string* theLastErrorMsg = nullptr;

class StandardLogAppender : public LogAppender {
public:
    void append(const LogEvent& event) override {
        std::cerr << "[" << event.levelName << "] " << event.fileName << ":" << event.lineNumber
                  << ": " << event.message << std::endl;
    }
};

// The user's one line, also when a path in the message holds a line feed (a
// bundle may lie in any directory): each is written as the two characters \n.
class LastErrorLogAppender : public LogAppender {
public:
    void append(const LogEvent&) override {
        const std::string message = theLastErrorMsg ? *theLastErrorMsg : std::string();
        std::cerr << tstrings::replace(message, "\n", "\\n") << std::endl;
    }
};

// Above every level: with logging off no statement builds a message that the
// discarding appender would drop. Error reports log without asking, so the
// failure message still reaches the last-error appender.
constexpr Logger::LogLevel silentLevel = static_cast<Logger::LogLevel>(Logger::Error + 1);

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
    Logger& logger = Logger::defaultLogger();
    logger = isWithLogging() ? Logger(&standardLogAppender, Logger::Trace)
                             : Logger(&nopLogAppender, silentLevel);

    const Logger::ScopeTracer tracer(logger, Logger::Trace, __FILE__, __LINE__, "launch", "launch");

    std::unique_ptr<WithExtraLogAppender> withExtraAppender;
    std::string errorMsg;
    LogAppender* extraAppender =
        lastErrorLogAppender ? lastErrorLogAppender : &::lastErrorLogAppender;

    int status = 0;
    try {
        const SetLoggerAtEndOfScope setLogger(withExtraAppender, extraAppender);
        func();
    } catch (const QvErrorBase& e) {
        errorMsg = (tstrings::any() << e.rawMessage()).str();
        theLastErrorMsg = &errorMsg;
        // Every QvErrorBase of the launcher is a QvError<std::runtime_error>.
        const std::runtime_error* error = dynamic_cast<const std::runtime_error*>(&e);
        if (error) {
            reportError(SourceCodePos{__FILE__, "launch", __LINE__}, *error);
        } else {
            reportUnknownError(SourceCodePos{__FILE__, "launch", __LINE__});
        }
        status = 1;
    } catch (const std::runtime_error& e) {
        errorMsg = lastCRTError();
        theLastErrorMsg = &errorMsg;
        reportError(SourceCodePos{__FILE__, "launch", __LINE__}, e);
        status = 1;
    } catch (...) {
        errorMsg = "Unknown error";
        theLastErrorMsg = &errorMsg;
        reportUnknownError(SourceCodePos{__FILE__, "launch", __LINE__});
        status = 1;
    }

    theLastErrorMsg = nullptr;
    withExtraAppender.reset();
    return status;
}

}  // namespace app
