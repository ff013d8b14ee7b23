#include "PipeSignal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "TestSupport.h"

using testing_support::callInChild;

// Signal state belongs to the process: every hold is taken in a child of its
// own, started with SIGPIPE at its default disposition, so that a signal left
// to it ends the child and the test sees that.
namespace {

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
                withoutPipeSignal(c.write, nullptr);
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
            withoutPipeSignal(write);
            const int afterTemplate = errno;
            return std::string(std::strerror(inside)) + ", then " + std::strerror(afterC) + "; " +
                   std::strerror(insideTemplate) + ", then " + std::strerror(afterTemplate);
        },
        false);
    EXPECT_EQ(after, std::string(std::strerror(EPIPE)) + ", then " + std::strerror(ENOENT) + "; " +
                         std::strerror(EPIPE) + ", then " + std::strerror(EACCES));
}
