#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include "PipeSignal.h"

namespace {

bool isPipeSignalPending() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// Blocks SIGPIPE in the calling thread while it lives, then takes a signal
// that the writes meanwhile left pending and puts the thread's mask back.
// Only the thread's mask changes: the disposition is the whole process's, and
// the runtime's threads may be running during a second entry of main. macOS
// sends a write's SIGPIPE to the process, where such a thread that lets it
// through may take it; that thread's handling is then the runtime's choice.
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

extern "C" void withoutPipeSignal(void (*write)(void* context), void* context) {
    const PipeSignalHold hold;
    write(context);
}
