#ifndef APPLAUNCHER_WRITE_WATCH_H
#define APPLAUNCHER_WRITE_WATCH_H

#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace testing_support {

// SIGPIPE's disposition in the process: "default", "ignored" or "handled".
std::string pipeSignalDisposition();

// What held SIGPIPE back at each write of the launcher to standard error.
// While it lives, what std::cerr and C's stderr write goes to standard error's
// descriptor through a hook that notes, at each write, the no-SIGPIPE
// switches of standard error and standard output and SIGPIPE's disposition,
// as "stderr switch 1, stdout switch 0, SIGPIPE default" (switch -1: none
// that can be read; disposition "default", "ignored" or "handled"). Puts both
// streams back when it goes. Throws std::runtime_error when C's stream cannot
// be made.
class WriteWatch {
public:
    WriteWatch();
    ~WriteWatch();
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // Each state that a write was made in, once.
    const std::set<std::string>& states() const { return *seen; }

private:
    class Buffer;
    std::unique_ptr<std::set<std::string>> seen;
    std::unique_ptr<Buffer> buffer;
    std::streambuf* savedBuffer;
    std::FILE* savedStderr;
    std::FILE* watched;
};

}  // namespace testing_support

#endif
