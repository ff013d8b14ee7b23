#include "PipeSignal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "ChosenOsRelease.h"
#include "MacPlatform.h"
#include "TestSupport.h"
#include "WriteWatch.h"

using testing_support::callInChild;
using testing_support::chooseOsRelease;
using testing_support::pipeSignalDisposition;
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

void takeSignal(int) {}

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
// On a kernel whose switch cannot be used, the signal is ignored for the write
// instead, and the other thread has none to take.
TEST(PipeSignal, AWriteWithoutReaderFailsWhileAnotherThreadLetsTheSignalThrough) {
    for (const char* release : {"18.7.0", "18.6.0"}) {
        SCOPED_TRACE(std::string("release ") + release);
        const ProcessResult r = runInChild([release] {
            chooseOsRelease(std::string(release));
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
        EXPECT_EQ(r.out, "started 1, write -1, error " + std::to_string(EPIPE) +
                             ", errno afterwards " + std::to_string(ENOENT) + "\n");
    }
}

// Where the kernel turns it off again soundly (from 18.7, macOS 10.14.6), the
// descriptor's switch is on while the write runs and as it was afterwards,
// since the processes that share the descriptor share it. On an older kernel,
// or one whose release cannot be read, the switch is never touched: SIGPIPE is
// ignored for the write instead where it was at its default, and put back
// afterwards, unless a thread of the runtime set it meanwhile. One that is
// pending stays so: ignoring would discard it. The same on both systems:
// macOS's own switch, and on Linux its stand-in.
TEST(PipeSignal, HoldsTheSignalBackAsTheKernelAllows) {
    enum Start { Default, Ignored, Handled, Pending };
    static const struct {
        const char* what;
        std::optional<std::string> release;
        Start start;
        int switchBefore;
        bool handledMeanwhile;
        const char* seen;  // during the write; afterwards
    } cases[] = {
        {"sound", "18.7.0", Default, 0, false, "switch 1, default; switch 0, default"},
        {"sound, on before", "19.2.0", Default, 1, false, "switch 1, default; switch 1, default"},
        {"sound, ignored", "24.0.0", Ignored, 0, false, "switch 1, ignored; switch 0, ignored"},
        {"older", "18.6.0", Default, 0, false, "switch 0, ignored; switch 0, default"},
        {"older, on before", "16.7.0", Default, 1, false, "switch 1, ignored; switch 1, default"},
        {"older, ignored", "18.6.0", Ignored, 0, false, "switch 0, ignored; switch 0, ignored"},
        {"older, handled", "18.6.0", Handled, 0, false, "switch 0, handled; switch 0, handled"},
        {"older, one pending", "18.6.0", Pending, 0, false, "switch 0, default; switch 0, default"},
        {"older, handled meanwhile", "18.6.0", Default, 0, true,
         "switch 0, handled; switch 0, handled"},
        {"unreadable", std::nullopt, Default, 0, false, "switch 0, ignored; switch 0, default"},
        {"malformed", "18.7", Default, 0, false, "switch 0, ignored; switch 0, default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string seen = callInChild(
            [&]() -> std::string {
                chooseOsRelease(c.release);
                int fds[2];
                if (pipe(fds) != 0 || setNoSigPipe(fds[1], c.switchBefore) != 0 ||
                    !startWith(c.start == Pending) ||
                    (c.start == Ignored && signal(SIGPIPE, SIG_IGN) == SIG_ERR) ||
                    (c.start == Handled && signal(SIGPIPE, takeSignal) == SIG_ERR) ||
                    (c.start == Pending && kill(getpid(), SIGPIPE) != 0)) {
                    return std::string("setting up: ") + std::strerror(errno);
                }
                const auto state = [&] {
                    return "switch " + std::to_string(getNoSigPipe(fds[1])) + ", " +
                           pipeSignalDisposition();
                };
                std::string during;
                auto write = [&] {
                    if (c.handledMeanwhile) {
                        signal(SIGPIPE, takeSignal);
                    }
                    during = state();
                };
                withoutPipeSignal(fds[1], write);
                return during + "; " + state();
            },
            false);
        EXPECT_EQ(seen, c.seen);
    }
}

// Release texts of the kernel (kern.osrelease) on both sides of 18.7, and
// texts that are none: those count as older, whose switch is left alone.
TEST(PipeSignal, TheSwitchIsSoundFromRelease18Point7On) {
    static const struct {
        const char* release;
        bool sound;
    } cases[] = {
        {"16.7.0", false},  // macOS 10.12.6, the oldest the launcher runs on
        {"17.7.0", false},  // 10.13.6
        {"18.0.0", false},  // 10.14
        {"18.6.0", false},  // 10.14.5
        {"18.7.0", true},   // 10.14.6
        {"18.8.0", true},
        {"18.10.0", true},  // numbers, not text: 10 is more than 7
        {"19.0.0", true},   // 10.15
        {"9.8.0", false},   // and 9 is less than 18
        {"24.6.0", true},   // macOS 15
        {"100.0.0", true},
        {"018.007.000", true},
        {"", false},
        {"18", false},
        {"18.7", false},
        {"18.7.0.1", false},
        {"18.7.0 ", false},
        {" 18.7.0", false},
        {"+18.7.0", false},
        {"-18.7.0", false},
        {"18.-7.0", false},
        {"18..0", false},
        {"18.7.x", false},
        {"Darwin 18.7.0", false},
        {"99999999999999999999.0.0", false},  // past the number's range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isNoSigPipeSwitchSound(c.release), c.sound) << '"' << c.release << '"';
    }
}

// A descriptor without a switch, or none at all, gets the thread's part alone.
TEST(PipeSignal, AWriteWithoutASwitchStillRuns) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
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
// and stays pending, the write's merging into it. The same with a descriptor
// named, whichever way the kernel lets its signal be held back.
TEST(PipeSignal, TakesOnlyTheSignalOfItsWrite) {
    static const struct {
        const char* what;
        const char* release;  // null: no descriptor named
        bool blocked;
        bool pendingBefore;
        void (*write)(void*);
        const char* after;
    } cases[] = {
        {"write, unblocked", nullptr, false, false, writeWithoutReader, "unblocked,none"},
        {"write, blocked", nullptr, true, false, writeWithoutReader, "blocked,none"},
        {"pending before, no write", nullptr, true, true, writeNothing, "blocked,pending"},
        {"pending before, write", nullptr, true, true, writeWithoutReader, "blocked,pending"},
        {"sound: write, unblocked", "18.7.0", false, false, writeWithoutReader, "unblocked,none"},
        {"sound: pending before, write", "18.7.0", true, true, writeWithoutReader,
         "blocked,pending"},
        {"older: write, unblocked", "18.6.0", false, false, writeWithoutReader, "unblocked,none"},
        {"older: write, blocked", "18.6.0", true, false, writeWithoutReader, "blocked,none"},
        {"older: pending before, write", "18.6.0", true, true, writeWithoutReader,
         "blocked,pending"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string after = callInChild(
            [&]() -> std::string {
                int fds[2];
                if (pipe(fds) != 0 || !startWith(c.blocked) ||
                    (c.pendingBefore && kill(getpid(), SIGPIPE) != 0)) {
                    return std::string("setting up: ") + std::strerror(errno);
                }
                if (isPipeSignalPending() != c.pendingBefore) {
                    return "setting up: SIGPIPE pending is not as asked";
                }
                if (c.release) {
                    chooseOsRelease(std::string(c.release));
                }
                withoutPipeSignal(c.release ? fds[1] : -1, c.write, nullptr);
                return pipeSignalState();
            },
            false);
        EXPECT_EQ(after, c.after);
    }
}

// The write fails with EPIPE inside the hold; the caller finds errno as it
// left it, through the C function and the C++ template alike, and whatever
// reading the kernel's release and setting the switch or the disposition left
// in it.
TEST(PipeSignal, PutsErrnoBack) {
    static const struct {
        const char* what;
        bool descriptor;
        std::optional<std::string> release;
    } cases[] = {
        {"no descriptor", false, "24.0.0"},
        {"a descriptor, sound kernel", true, "24.0.0"},
        {"a descriptor, older kernel", true, "17.7.0"},
        {"a descriptor, release unreadable", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string after = callInChild(
            [&] {
                int fds[2];
                if (pipe(fds) != 0 || !startWith(false)) {
                    return std::string("setting up: ") + std::strerror(errno);
                }
                chooseOsRelease(c.release);
                const int fd = c.descriptor ? fds[1] : -1;
                int inside = 0;
                errno = ENOENT;
                withoutPipeSignal(
                    fd,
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
                withoutPipeSignal(fd, write);
                const int afterTemplate = errno;
                return std::to_string(inside) + ", then " + std::to_string(afterC) + "; " +
                       std::to_string(insideTemplate) + ", then " + std::to_string(afterTemplate);
            },
            false);
        EXPECT_EQ(after, std::to_string(EPIPE) + ", then " + std::to_string(ENOENT) + "; " +
                             std::to_string(EPIPE) + ", then " + std::to_string(EACCES));
    }
}
