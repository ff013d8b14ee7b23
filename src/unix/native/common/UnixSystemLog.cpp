#include <syslog.h>

#include "SysInfo.h"
#include "SystemLog.h"

namespace {

// Set once the runtime may have opened the log with settings of its own.
bool runtimeHoldsTheLog = false;

}  // namespace

void SystemLog::reportFailure(const std::string& line) noexcept {
    // The line is an argument, never the format: it may hold a '%'.
    if (runtimeHoldsTheLog) {
        syslog(LOG_USER | LOG_ERR, "%s", line.c_str());
        return;
    }
    openlog(SysInfo::getProcessName(), LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", line.c_str());
    closelog();
}

void SystemLog::runtimeEntered() noexcept {
    runtimeHoldsTheLog = true;
}
