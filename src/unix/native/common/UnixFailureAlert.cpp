#include <unistd.h>

#include "FailureAlert.h"

// launchd, which starts every app that the system opens, is process 1; a
// shell, a script or the packaging tool is some other process.
FailureAlert::Start FailureAlert::howStarted() {
    return Start{isatty(STDERR_FILENO) == 1, getppid() == 1};
}
