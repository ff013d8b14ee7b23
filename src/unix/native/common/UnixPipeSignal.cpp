#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include "MacPlatform.h"
#include "PipeSignal.h"

namespace {

bool isPipeSignalPending() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// Turns fd's no-SIGPIPE switch on while it lives, where it was off, and off
// again afterwards. macOS sends a write's SIGPIPE to the process, where any
// thread that lets it through (the runtime's, or one that the system's
// libraries started) may take it: only the switch keeps such a write from
// raising it at all. The switch belongs to what every process that shares the
// descriptor shares, so it is on for the write alone.
class NoSigPipeSwitch {
public:
    explicit NoSigPipeSwitch(int fd)
        : fd(fd), turnedOn(fd >= 0 && getNoSigPipe(fd) == 0 && setNoSigPipe(fd, 1) == 0) {}

    ~NoSigPipeSwitch() {
        if (turnedOn) {
            setNoSigPipe(fd, 0);
        }
    }

    NoSigPipeSwitch(const NoSigPipeSwitch&) = delete;
    NoSigPipeSwitch& operator=(const NoSigPipeSwitch&) = delete;

private:
    const int fd;
    const bool turnedOn;
};

// Blocks SIGPIPE in the calling thread while it lives, then takes a signal
// that the writes meanwhile left pending and puts the thread's mask back.
// Only the thread's mask changes: the disposition is the whole process's, and
// the runtime's threads may be running during a second entry of main. Linux
// sends a write's SIGPIPE to the writing thread, which this holds back.
class PipeSignalHold {
public:
    PipeSignalHold() : savedErrno(errno) {
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // Pending before: whoever started the launcher left it, and it is theirs.
        pendingBefore = isPipeSignalPending();
        held = pthread_sigmask(SIG_BLOCK, &pipeSignal, &savedMask) == 0;
    }

    ~PipeSignalHold() {
        if (held) {
            int taken;
            if (!pendingBefore && isPipeSignalPending()) {
                sigwait(&pipeSignal, &taken);
            }
            pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
        }
        errno = savedErrno;
    }

    PipeSignalHold(const PipeSignalHold&) = delete;
    PipeSignalHold& operator=(const PipeSignalHold&) = delete;

private:
    const int savedErrno;
    sigset_t pipeSignal;
    sigset_t savedMask;
    bool pendingBefore;
    bool held;
};

}  // namespace

extern "C" void withoutPipeSignal(int fd, void (*write)(void* context), void* context) {
    // The switch is put back before the hold ends, which puts errno back.
    const PipeSignalHold hold;
    const NoSigPipeSwitch noSigPipe(fd);
    write(context);
}
