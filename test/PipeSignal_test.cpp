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

using testing_support::ProcessResult;
using testing_support::runInChild;

namespace {

void letPipeSignalThrough() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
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
        std::printf("started %d, write %zd: %s, errno afterwards: %s\n", started ? 1 : 0, written,
                    std::strerror(error), std::strerror(errnoAfter));
        return 0;
    });
    EXPECT_EQ(r.signal, 0) << "the process ended by a signal";
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "started 1, write -1: " + std::string(std::strerror(EPIPE)) +
                         ", errno afterwards: " + std::strerror(ENOENT) + "\n");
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
