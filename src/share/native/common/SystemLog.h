#ifndef APPLAUNCHER_SYSTEMLOG_H
#define APPLAUNCHER_SYSTEMLOG_H

#include <string>

// The system's own log, where the failure of a start opened from the desktop,
// whose standard error goes nowhere, can still be found.
namespace SystemLog {

// Sends line, the one failure line of a start as written to standard error,
// to the system log as one record at priority error, with SIGPIPE held back.
// While a runtime is running (a failing second entry of main), under the
// process's settings, which may be the runtime's (identity, options,
// facility, priority mask), and left as they are. Otherwise under the
// launcher's own: the file name the launcher was started by, the process id,
// facility user, a mask that lets the record through; the log is opened with
// them first, as a runtime that has returned and may be unloaded may have
// left settings that point into its image, and the mask found is put back
// after. Never throws; a log that cannot be reached is the system's affair.
void reportFailure(const std::string& line) noexcept;

// Lives while the runtime's entry point runs: the span in which the process's
// system-log settings may be the runtime's and the runtime is loaded. Made
// after the runtime's library was opened, ended before it is released.
class RuntimeRunning {
public:
    RuntimeRunning() noexcept;
    ~RuntimeRunning();

    RuntimeRunning(const RuntimeRunning&) = delete;
    RuntimeRunning& operator=(const RuntimeRunning&) = delete;
};

}  // namespace SystemLog

#endif
