#include <syslog.h>

#include <cstring>

#include "SysInfo.h"
#include "SystemLog.h"

namespace {

// The last component of the name the process was started by: the app's name
// when it was opened from its bundle.
const char* identity() {
    const char* name = SysInfo::argc > 0 && SysInfo::argv[0] ? SysInfo::argv[0] : "";
    const char* slash = std::strrchr(name, '/');
    name = slash ? slash + 1 : name;
    return *name ? name : "applauncher";
}

// Set once the runtime may have opened the log with settings of its own.
bool runtimeHoldsTheLog = false;

}  // namespace

void SystemLog::reportFailure(const std::string& line) noexcept {
    // The line is an argument, never the format: it may hold a '%'.
    if (runtimeHoldsTheLog) {
        syslog(LOG_USER | LOG_ERR, "%s", line.c_str());
        return;
    }
    openlog(identity(), LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", line.c_str());
    closelog();
}

void SystemLog::runtimeEntered() noexcept {
    runtimeHoldsTheLog = true;
}
