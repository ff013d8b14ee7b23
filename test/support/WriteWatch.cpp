#include "WriteWatch.h"

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <streambuf>

#include "MacPlatform.h"

namespace testing_support {

std::string pipeSignalDisposition() {
    struct sigaction action;
    if (sigaction(SIGPIPE, nullptr, &action) != 0) {
        return "unknown";
    }
    if ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL) {
        return "default";
    }
    if ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN) {
        return "ignored";
    }
    return "handled";
}

namespace {

// Notes the state in seen and writes the bytes to standard error's
// descriptor; the number written, or -1 with errno.
long noteAndWrite(std::set<std::string>* seen, const char* bytes, size_t size) {
    seen->insert("stderr switch " + std::to_string(getNoSigPipe(STDERR_FILENO)) +
                 ", stdout switch " + std::to_string(getNoSigPipe(STDOUT_FILENO)) + ", SIGPIPE " +
                 pipeSignalDisposition());
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDERR_FILENO, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

// C's own hook for a stream of the program's: funopen on macOS, fopencookie
// with glibc.
#if defined(__APPLE__)

std::FILE* openWatched(std::set<std::string>* seen) {
    return funopen(
        seen, nullptr,
        [](void* cookie, const char* bytes, int size) {
            return static_cast<int>(noteAndWrite(static_cast<std::set<std::string>*>(cookie), bytes,
                                                 static_cast<size_t>(size)));
        },
        nullptr, nullptr);
}

#else

std::FILE* openWatched(std::set<std::string>* seen) {
    cookie_io_functions_t functions = {};
    functions.write = [](void* cookie, const char* bytes, size_t size) -> ssize_t {
        return noteAndWrite(static_cast<std::set<std::string>*>(cookie), bytes, size);
    };
    return fopencookie(seen, "w", functions);
}

#endif

}  // namespace

// What std::cerr writes, unbuffered, as it writes it.
class WriteWatch::Buffer : public std::streambuf {
public:
    explicit Buffer(std::set<std::string>* seen) : seen(seen) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        return noteAndWrite(seen, &byte, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* bytes, std::streamsize size) override {
        const long n = noteAndWrite(seen, bytes, static_cast<size_t>(size));
        return n < 0 ? 0 : n;
    }

private:
    std::set<std::string>* seen;
};

WriteWatch::WriteWatch()
    : seen(std::make_unique<std::set<std::string>>()),
      buffer(std::make_unique<Buffer>(seen.get())),
      savedBuffer(nullptr),
      savedStderr(stderr),
      watched(openWatched(seen.get())) {
    if (!watched) {
        throw std::runtime_error("no stream to watch C's writes through");
    }
    std::setvbuf(watched, nullptr, _IONBF, 0);
    std::fflush(stderr);
    stderr = watched;
    savedBuffer = std::cerr.rdbuf(buffer.get());
}

WriteWatch::~WriteWatch() {
    std::cerr.rdbuf(savedBuffer);
    stderr = savedStderr;
    std::fclose(watched);
}

}  // namespace testing_support
