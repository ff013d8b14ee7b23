#include <syslog.h>
#include <unistd.h>

#include <atomic>

#include "PipeSignal.h"
#include "SysInfo.h"
#include "SystemLog.h"

namespace {

// Entries of the runtime that have not returned: the second entry of main
// runs inside the first, maybe on another thread.
std::atomic<int> runtimesRunning{0};

}  // namespace

void SystemLog::reportFailure(const std::string& line) noexcept {
    // The line is an argument, never the format: it may hold a '%'. A runtime
    // may have asked for LOG_PERROR, which writes to standard error too.
    auto send = [&line] {
        if (runtimesRunning.load() > 0) {
            syslog(LOG_USER | LOG_ERR, "%s", line.c_str());
            return;
        }
        // A runtime's priority mask may leave errors out, and glibc's openlog
        // and closelog keep it. Asked before openlog, which on macOS puts a
        // mask of its own in place, setlogmask returns the runtime's there
        // too.
        const int previousMask = setlogmask(LOG_MASK(LOG_ERR));
        openlog(SysInfo::getProcessName(), LOG_PID, LOG_USER);
        syslog(LOG_ERR, "%s", line.c_str());
        closelog();
        setlogmask(previousMask);
    };
    withoutPipeSignal(STDERR_FILENO, send);
}

SystemLog::RuntimeRunning::RuntimeRunning() noexcept {
    ++runtimesRunning;
}

SystemLog::RuntimeRunning::~RuntimeRunning() {
    --runtimesRunning;
}
