#ifndef APPLAUNCHER_SYSTEMLOG_H
#define APPLAUNCHER_SYSTEMLOG_H

#include <string>

// The system's own log, where the failure of a start opened from the desktop,
// whose standard error goes nowhere, can still be found.
namespace SystemLog {

// Sends line, the one failure line of a start as written to standard error,
// to the system log as one record: priority error, facility user, under the
// file name the launcher was started by. Never throws; a log that cannot be
// reached is the system's affair.
void reportFailure(const std::string& line) noexcept;

// Called as the runtime is entered: from then on the process's system-log
// settings (identity, options, facility) are the runtime's, which may have set
// its own. reportFailure then sends its record at priority error, facility
// user, under those settings, and leaves them as they are.
void runtimeEntered() noexcept;

}  // namespace SystemLog

#endif
