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
// log: shows it in a stop alert and waits until it is dismissed, when standard
// error is no terminal and the process's parent is the first process of the
// system (which starts every app that the system opens); at most once per
// process. Never throws: an alert that cannot be made is the system's affair.
void reportFailure(const std::string& line) noexcept;

// Lines longer than this many bytes are shortened in the middle.
constexpr size_t maxLineBytes = 1000;

// The alert's text: line, shortened in the middle past maxLineBytes (never
// inside a UTF-8 sequence), an empty line, and where to read more about it:
// "More in Console: search for \"<name>\".".
std::string text(const std::string& line, const std::string& name);

// How the process was started, as far as the decision goes.
struct Start {
    bool standardErrorIsTerminal;
    bool parentIsFirstProcess;
};

// The platform's part, which a test may replace with its own definitions:
// how this process was started,
Start howStarted();

// and the stop alert with header, text and one button "OK", shown until it
// is dismissed. Text that is not UTF-8 is shown as ISO Latin 1.
void showStopAlert(const std::string& header, const std::string& text);

}  // namespace FailureAlert

#endif
