#ifndef APPLAUNCHER_APP_H
#define APPLAUNCHER_APP_H

#include <new>

#include "Log.h"

// Discards every record.
class NopLogAppender : public LogAppender {
public:
    void append(const LogEvent&) override {}
};

// Passes each record to first, then to second, skipping a null one. Owns
// neither.
class TeeLogAppender : public LogAppender {
public:
    TeeLogAppender(LogAppender* first, LogAppender* second) : first(first), second(second) {}
    void append(const LogEvent& event) override;

private:
    LogAppender* first;
    LogAppender* second;
};

// While it lives, the default logger writes to its former appender and to
// extra; destroying it puts the former appender back.
class WithExtraLogAppender {
public:
    explicit WithExtraLogAppender(LogAppender* extra);
    virtual ~WithExtraLogAppender();

    WithExtraLogAppender(const WithExtraLogAppender&) = delete;
    WithExtraLogAppender& operator=(const WithExtraLogAppender&) = delete;

private:
    LogAppender* savedAppender;
    TeeLogAppender tee;
};

namespace app {

// Whether QUORVANE_DEBUG is exactly "true".
bool isWithLogging();

typedef void (*LauncherFunc)();

// Runs func with the default logger writing to standard error (logging on) or
// nowhere. Returns 0 when func returns; when it throws, reports the failure,
// writes one message line through lastErrorLogAppender (null: the launch
// frame's own, which writes to standard error) and returns 1.
int launch(const std::nothrow_t&, LauncherFunc func, LogAppender* lastErrorLogAppender = nullptr);

}  // namespace app

#endif
