#include "PipeSignal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "MacPlatform.h"
#include "TestSupport.h"

using testing_support::callInChild;
using testing_support::ProcessResult;
using testing_support::runInChild;

// Signal state belongs to the process: every hold is taken in a child of its
// own, started with SIGPIPE at its default disposition, so that a signal left
// to it ends the child and the test sees that.
namespace {

void letPipeSignalThrough() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool isPipeSignalPending() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

bool isPipeSignalBlocked() {
    sigset_t mask;
    return pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, SIGPIPE) == 1;
}

// A write to a pipe whose reader has gone: it fails with EPIPE and raises
// SIGPIPE.
void writeWithoutReader(void*) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    close(fds[0]);
    const ssize_t written = write(fds[1], "x", 1);
    const int error = errno;
    close(fds[1]);
    errno = written < 0 ? error : 0;
}

void writeNothing(void*) {}

// The state of SIGPIPE in the calling thread, as "<blocked|unblocked>,<pending|none>".
std::string pipeSignalState() {
    return std::string(isPipeSignalBlocked() ? "blocked" : "unblocked") + "," +
           (isPipeSignalPending() ? "pending" : "none");
}

// Sets SIGPIPE's disposition to the default and its mask to blocked as told.
bool startWith(bool blocked) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    return signal(SIGPIPE, SIG_DFL) != SIG_ERR &&
           pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &pipeSignal, nullptr) == 0;
}

}  // namespace

// A write without a reader under the hold while another thread lets SIGPIPE
// through, as the runtime's threads and those that the system's libraries
// start do. Linux raises the signal in the writing thread, which holds it
// back; macOS raises it for the process, where the other thread would take it
// and end the process, unless the descriptor's switch keeps it from being
// raised at all. Either way the write fails with EPIPE and the process lives.
TEST(PipeSignal, AWriteWithoutReaderFailsWhileAnotherThreadLetsTheSignalThrough) {
    const ProcessResult r = runInChild([] {
        signal(SIGPIPE, SIG_DFL);
        letPipeSignalThrough();
        int noReader[2];
        int ready[2];
        int done[2];
        if (pipe(noReader) != 0 || pipe(ready) != 0 || pipe(done) != 0) {
            return 2;
        }
        close(noReader[0]);
        std::thread other([&] {
            letPipeSignalThrough();
            char byte = 0;
            if (write(ready[1], &byte, 1) == 1) {
                while (read(done[0], &byte, 1) < 0 && errno == EINTR) {
                }
            }
        });
        char byte = 0;
        const bool started = read(ready[0], &byte, 1) == 1;
        ssize_t written = 0;
        int error = 0;
        auto writeWithoutReader = [&] {
            written = write(noReader[1], "x", 1);
            error = errno;
        };
        errno = ENOENT;
        if (started) {
            withoutPipeSignal(noReader[1], writeWithoutReader);
        }
        const int errnoAfter = errno;
        if (write(done[1], &byte, 1) != 1) {
            return 3;
        }
        other.join();
        std::printf("started %d, write %zd, error %d, errno afterwards %d\n", started ? 1 : 0,
                    written, error, errnoAfter);
        return 0;
    });
    EXPECT_EQ(r.signal, 0) << "the process ended by a signal";
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "started 1, write -1, error " + std::to_string(EPIPE) + ", errno afterwards " +
                         std::to_string(ENOENT) + "\n");
}

// The descriptor's switch is on while the write runs and as it was afterwards,
// since the processes that share the descriptor share it. A descriptor
// without one, or none at all, gets the thread's part alone. The same on both
// systems: macOS's own switch, and on Linux its stand-in.
TEST(PipeSignal, TheDescriptorsSwitchIsOnForTheWriteAlone) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    for (const int earlier : {0, 1}) {
        SCOPED_TRACE("switch " + std::to_string(earlier) + " before");
        ASSERT_EQ(setNoSigPipe(fds[1], earlier), 0);
        int during = -2;
        auto write = [&] { during = getNoSigPipe(fds[1]); };
        withoutPipeSignal(fds[1], write);
        EXPECT_EQ(during, 1);
        EXPECT_EQ(getNoSigPipe(fds[1]), earlier);
    }
    ASSERT_EQ(setNoSigPipe(fds[1], 0), 0);
    close(fds[0]);
    close(fds[1]);

    const int closed = fds[1];
    errno = 0;
    EXPECT_EQ(getNoSigPipe(closed), -1);
    EXPECT_EQ(errno, EBADF);
    for (const int fd : {closed, -1}) {
        SCOPED_TRACE("descriptor " + std::to_string(fd));
        int calls = 0;
        auto write = [&] { ++calls; };
        withoutPipeSignal(fd, write);
        EXPECT_EQ(calls, 1);
    }
}

// The hold takes the SIGPIPE that its write raised, and only that one: one
// that the launcher was started with, blocked and pending, is the runtime's
// and stays pending, the write's merging into it.
TEST(PipeSignal, TakesOnlyTheSignalOfItsWrite) {
    static const struct {
        const char* what;
        bool blocked;
        bool pendingBefore;
        void (*write)(void*);
        const char* after;
    } cases[] = {
        {"write, unblocked", false, false, writeWithoutReader, "unblocked,none"},
        {"write, blocked", true, false, writeWithoutReader, "blocked,none"},
        {"pending before, no write", true, true, writeNothing, "blocked,pending"},
        {"pending before, write", true, true, writeWithoutReader, "blocked,pending"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string after = callInChild(
            [&]() -> std::string {
                if (!startWith(c.blocked) || (c.pendingBefore && kill(getpid(), SIGPIPE) != 0)) {
                    return std::string("setting up: ") + std::strerror(errno);
                }
                if (isPipeSignalPending() != c.pendingBefore) {
                    return "setting up: SIGPIPE pending is not as asked";
                }
                withoutPipeSignal(-1, c.write, nullptr);
                return pipeSignalState();
            },
            false);
        EXPECT_EQ(after, c.after);
    }
}

// The write fails with EPIPE inside the hold; the caller finds errno as it
// left it, through the C function and the C++ template alike.
TEST(PipeSignal, PutsErrnoBack) {
    const std::string after = callInChild(
        [] {
            if (!startWith(false)) {
                return std::string("setting up: ") + std::strerror(errno);
            }
            int inside = 0;
            errno = ENOENT;
            withoutPipeSignal(
                -1,
                [](void* seen) {
                    writeWithoutReader(nullptr);
                    *static_cast<int*>(seen) = errno;
                },
                &inside);
            const int afterC = errno;
            int insideTemplate = 0;
            errno = EACCES;
            auto write = [&] {
                writeWithoutReader(nullptr);
                insideTemplate = errno;
            };
            withoutPipeSignal(-1, write);
            const int afterTemplate = errno;
            return std::to_string(inside) + ", then " + std::to_string(afterC) + "; " +
                   std::to_string(insideTemplate) + ", then " + std::to_string(afterTemplate);
        },
        false);
    EXPECT_EQ(after, std::to_string(EPIPE) + ", then " + std::to_string(ENOENT) + "; " +
                         std::to_string(EPIPE) + ", then " + std::to_string(EACCES));
}
