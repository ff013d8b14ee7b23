#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "MacPlatform.h"
#include "PipeSignal.h"

namespace {

bool isPipeSignalPending() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// Whether the running kernel's no-SIGPIPE switch may be turned on and off
// again. Read for every write rather than kept: only the paths that write ask,
// and a start that writes nothing reads nothing.
bool isRunningSwitchSound() {
    char release[256];
    size_t size = sizeof release;
    if (sysctlbyname("kern.osrelease", release, &size, nullptr, 0) != 0) {
        return false;
    }
    const char* const end = std::find(release, release + size, '\0');
    return isNoSigPipeSwitchSound(std::string_view(release, static_cast<size_t>(end - release)));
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
        : fd(fd), turnedOn(getNoSigPipe(fd) == 0 && setNoSigPipe(fd, 1) == 0) {}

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

// Ignores SIGPIPE while it lives, where it was at its default disposition, and
// puts the default back afterwards: where the switch cannot be used, a signal
// that the write raises for the process is then discarded, whichever thread
// would have taken it. The thread's mask alone would do while the launcher is
// the process's only thread; but the system's libraries may have started
// threads of their own, and a second entry of main writes while the runtime's
// threads run, any of which may let the signal through and be ended by it.
// The disposition is the whole process's: before the runtime starts nothing
// else sets it; a runtime's thread that sets it during the write keeps its
// setting, and while the write lasts, a SIGPIPE of the runtime's own is
// discarded too (its write still fails with EPIPE). With one pending, which
// ignoring would discard, the thread's mask is all.
class PipeSignalIgnored {
public:
    explicit PipeSignalIgnored(bool pendingBefore) : ignoring(false) {
        struct sigaction current;
        if (pendingBefore || sigaction(SIGPIPE, nullptr, &current) != 0 ||
            (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
            return;
        }
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ignoring = sigaction(SIGPIPE, &ignore, &saved) == 0;
    }

    ~PipeSignalIgnored() {
        if (!ignoring) {
            return;
        }
        struct sigaction during;
        if (sigaction(SIGPIPE, &saved, &during) == 0 &&
            ((during.sa_flags & SA_SIGINFO) != 0 || during.sa_handler != SIG_IGN)) {
            sigaction(SIGPIPE, &during, nullptr);
        }
    }

    PipeSignalIgnored(const PipeSignalIgnored&) = delete;
    PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

private:
    struct sigaction saved;
    bool ignoring;
};

// Blocks SIGPIPE in the calling thread while it lives, then takes a signal
// that the writes meanwhile left pending and puts the thread's mask back.
// Linux sends a write's SIGPIPE to the writing thread, which this holds back.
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

    bool wasPending() const { return pendingBefore; }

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

bool isNoSigPipeSwitchSound(std::string_view osRelease) {
    const char* at = osRelease.data();
    const char* const end = at + osRelease.size();
    unsigned numbers[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && (at == end || *at++ != '.')) {
            return false;
        }
        const std::from_chars_result read = std::from_chars(at, end, numbers[i]);
        if (read.ec != std::errc()) {
            return false;
        }
        at = read.ptr;
    }
    return at == end && (numbers[0] > 18 || (numbers[0] == 18 && numbers[1] >= 7));
}

extern "C" void withoutPipeSignal(int fd, void (*write)(void* context), void* context) {
    // The hold comes first and ends last: it puts errno back after whatever
    // the release's read and the switch set it to.
    const PipeSignalHold hold;
    if (fd < 0) {
        write(context);
    } else if (isRunningSwitchSound()) {
        const NoSigPipeSwitch noSigPipe(fd);
        write(context);
    } else {
        const PipeSignalIgnored ignored(hold.wasPending());
        write(context);
    }
}
