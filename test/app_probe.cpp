// Runs one routine inside the launch frame and exits with the frame's status,
// so that app_test can read what a user would see on standard error, and what
// the frame sends to the system log and to an alert on standard output.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "ChosenOsRelease.h"
#include "ErrorHandling.h"
#include "FailureAlert.h"
#include "Log.h"
#include "SysInfo.h"
#include "SystemLog.h"
#include "WriteWatch.h"
#include "app.h"

namespace {

void succeed() {
    LOG_TRACE("routine ran");
}

void throwQvError() {
    LOG_TRACE("about to fail");
    throw makeException(tstrings::any() << "Failed to find YVM in \""
                                        << "/a b"
                                        << "\" directory.",
                        QV_SOURCE_CODE_POS);
}

void throwRuntimeError() {
    errno = ENOENT;
    throw std::runtime_error("own text that is not shown");
}

void throwLineFeedQvError() {
    throw makeException(tstrings::any() << "Failed to find YVM in \""
                                        << "/a\nb"
                                        << "\" directory.",
                        QV_SOURCE_CODE_POS);
}

void throwLongQvError() {
    throw makeException(std::string(3000, 'a') + "|" + std::string(3000, 'z'), QV_SOURCE_CODE_POS);
}

// A bundle path may hold bytes that are no UTF-8.
void throwLatin1QvError() {
    throw makeException("Failed to find YVM in \"/Caf\xe9.app\" directory.", QV_SOURCE_CODE_POS);
}

void throwInt() {
    throw 42;
}

void throwEmptyQvError() {
    throw makeException("", QV_SOURCE_CODE_POS);
}

// What the runtime's library may do from inside a silent frame: switch the
// diagnostics on and enter main, and with it a second frame, again.
void enterAgainWithLogging() {
    setenv("QUORVANE_DEBUG", "true", 1);
    app::launch(std::nothrow, succeed, nullptr);
}

struct Routine {
    const char* name;
    app::LauncherFunc func;
};

const Routine routines[] = {
    {"succeed", succeed},
    {"qverror", throwQvError},
    {"runtime", throwRuntimeError},
    {"linefeed", throwLineFeedQvError},
    {"long", throwLongQvError},
    {"latin1", throwLatin1QvError},
    {"int", throwInt},
    {"empty", throwEmptyQvError},
    {"nested", enterAgainWithLogging},
};

}  // namespace

// Stands in for the system log, which the tests read on standard output; the
// linker then leaves the real one out, as it does the alert's platform part
// below.
void SystemLog::reportFailure(const std::string& line) noexcept {
    std::cout << "system log: " << line << std::endl;
}

// How the probe was started, as APP_PROBE_START tells it: "system" (parent
// process 1, standard error no terminal, at a screen, an app with a user
// interface), "terminal" (the same with a terminal), "daemon" (the same
// without a screen), "background" (the same for an app without a user
// interface) or anything else (another parent).
FailureAlert::Start FailureAlert::howStarted() {
    const char* start = std::getenv("APP_PROBE_START");
    const std::string how = start ? start : "";
    const bool byTheSystem =
        how == "system" || how == "terminal" || how == "daemon" || how == "background";
    return Start{how == "terminal", byTheSystem, how != "daemon", how == "background"};
}

// Stands in for the alert, which the tests read on standard output, line
// feeds shown as \n; then logs its result, as the platform's alert does.
void FailureAlert::showStopAlert(const std::string& header, const std::string& text,
                                 double timeout) {
    std::cout << "alert for " << timeout << " s: " << header << ": "
              << tstrings::replace(text, "\n", "\\n") << std::endl;
    LOG_TRACE("alert dismissed");
}

// The frame run with what held SIGPIPE back at each of its writes to
// standard error watched, the kernel's release being APP_PROBE_OSRELEASE
// ("none": it cannot be read): afterwards, how often the release was read and
// each state that a write found, on standard output.
int launchWatched(app::LauncherFunc func) {
    const char* release = std::getenv("APP_PROBE_OSRELEASE");
    if (release) {
        testing_support::chooseOsRelease(
            std::strcmp(release, "none") == 0 ? std::nullopt : std::optional<std::string>(release));
    }
    std::set<std::string> states;
    int status;
    {
        const testing_support::WriteWatch watch;
        status = app::launch(std::nothrow, func, nullptr);
        states = watch.states();
    }
    std::cout << "kern.osrelease reads: " << testing_support::osReleaseReads() << std::endl;
    for (const std::string& state : states) {
        std::cout << "write: " << state << std::endl;
    }
    return status;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    SysInfo::argc = argc;
    SysInfo::argv = argv;
    for (const Routine& r : routines) {
        if (std::strcmp(argv[1], r.name) == 0) {
            if (argc > 2 && std::strcmp(argv[2], "watch") == 0) {
                return launchWatched(r.func);
            }
            int status = app::launch(std::nothrow, r.func, nullptr);
            // A second frame in the same process decides and reports afresh.
            if (argc > 2 && std::strcmp(argv[2], "twice") == 0) {
                status = status * 10 + app::launch(std::nothrow, r.func, nullptr);
            }
            // What the frame leaves the logger letting through.
            if (argc > 2 && std::strcmp(argv[2], "level") == 0) {
                std::cout << (Logger::defaultLogger().isLoggable(Logger::Trace) ? "Trace passes"
                                                                                : "Trace held back")
                          << std::endl;
            }
            return status;
        }
    }
    return 2;
}
