#ifndef APPLAUNCHER_FAILUREALERT_H
#define APPLAUNCHER_FAILUREALERT_H

#include <cstddef>
#include <string>

// A start that the system made (the Finder, the Dock, Launchpad, open, a login
// item) has no terminal: its standard error goes nowhere, and its failure
// would only bounce the icon. Such a failure is shown to the person at the
// screen in one alert. The decision and the text are shared; the platform
// tells how the process was started and shows the alert.
namespace FailureAlert {

// After the failure line of a start went to standard error and to the system
// log: shows it in a stop alert when isShown says so for this process, at
// most once per process, and waits until it is dismissed or alertTimeout
// seconds have passed. Never throws: an alert that cannot be made is the
// system's affair.
void reportFailure(const std::string& line) noexcept;

// How long an alert waits to be dismissed before it goes by itself: no one
// may be at the screen, and the process must still end with its status.
constexpr double alertTimeout = 300;

// Lines longer than this many bytes are shortened in the middle.
constexpr size_t maxLineBytes = 1000;

// The alert's text: line, shortened in the middle past maxLineBytes, an empty
// line, and where to read more about it:
// "More in Console: search for \"<name>\".". A line that is UTF-8 is cut
// between its characters; any other line is cut at the byte.
std::string text(const std::string& line, const std::string& name);

// How the process was started and where it runs, as far as the decision goes.
// Read when a failure is reported, never before.
struct Start {
    bool standardErrorIsTerminal;
    // launchd, process 1, starts every app that the system opens, but also
    // every daemon and agent.
    bool parentIsFirstProcess;
    // The process's session reaches the window server; a LaunchDaemon's does
    // not.
    bool reachesWindowServer;
    // The bundle's Info.plist declares it to have no user interface
    // (LSBackgroundOnly).
    bool backgroundOnly;
};

// Whether a failure is shown in an alert: only where a person can answer it,
// for a start that the system made (parent process 1, standard error no
// terminal) in a session at a screen, of an app with a user interface, and
// not when switchedOff (the environment's QUORVANE_NO_ALERT is "true").
bool isShown(const Start& start, bool switchedOff);

// The platform's part, which a test may replace with its own definitions:
// how this process was started,
Start howStarted();

// and the stop alert with header, text and one button "OK", shown until it
// is dismissed or timeout seconds have passed. Text that is not UTF-8 is
// shown as ISO Latin 1. Then logs at trace level, through the default
// logger, what the system's call returned.
void showStopAlert(const std::string& header, const std::string& text, double timeout);

}  // namespace FailureAlert

#endif
