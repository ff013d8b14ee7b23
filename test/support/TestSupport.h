#ifndef APPLAUNCHER_TEST_SUPPORT_H
#define APPLAUNCHER_TEST_SUPPORT_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh, unique directory for one test, named by its canonical path (no
// link, no "//", no trailing "/"). Removed when the test passed; kept, with a
// note on standard error, when it failed so that it can be inspected.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    // dir joined with a relative path.
    std::string operator/(const std::string& relative) const;

private:
    std::string dir;
};

// Writes bytes to path, creating the missing parent directories.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
void makeDirs(const std::string& path);
void makeSymlink(const std::string& target, const std::string& linkPath);
// A named pipe, with the missing parent directories.
void makeFifo(const std::string& path);
// A socket file that nothing listens on, with the missing parent directories.
void makeSocket(const std::string& path);
// A block device of this machine, or nullopt when /dev holds none.
std::optional<std::string> anyBlockDevice();

// Writes bytes to path in dir, then lets other users through dir but not read
// the file, so that an unprivileged child (callInChild with dropRoot) fails to
// open it.
void writeFileOthersCannotRead(const TempDir& dir, const std::string& path,
                               const std::string& bytes);

// Whether the dynamic loader holds the library at all; asking takes no
// lasting reference.
bool isLibraryLoaded(const std::string& path);
// Whether the dynamic loader, asked for name in the library at path, finds it
// without an error, at whatever address, null included. Throws
// std::runtime_error when the library does not load; takes no lasting
// reference.
bool loaderFindsSymbol(const std::string& path, const std::string& name);
void copyExecutable(const std::string& from, const std::string& to);

struct ProcessResult {
    int exitStatus = -1;  // -1 when the process did not exit normally
    int signal = 0;       // the signal that ended it, if any
    bool timedOut = false;
    std::string out;
    std::string err;
    // The most memory the process had resident at once, in bytes.
    std::uint64_t peakResidentBytes = 0;
};

// How a child starts with SIGPIPE, which it inherits through exec.
struct PipeSignalStart {
    bool ignored = false;
    bool blocked = false;
};

struct ProcessOptions {
    // The child's whole environment; nothing is inherited.
    std::map<std::string, std::string> env;
    std::string workingDir;  // empty: the test's own
    int timeoutSeconds = 30;
    // Standard error a pipe whose reader has gone, as when the log collector
    // that read it died: a write fails with EPIPE and raises SIGPIPE. Nothing
    // is collected of it then.
    bool stderrWithoutReader = false;
    PipeSignalStart pipeSignal;
};

// Starts argv[0] (a path, not searched in PATH) with argv and waits for it,
// collecting its standard output and error. A child still running after the
// timeout is killed.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

// Runs body in a forked copy of the test process, with standard output and
// error collected as by runProcess; the exit status is body's result (125 when
// it throws). The child ends with _exit, so it may chdir or change its
// environment without touching the test process or running its exit handlers.
ProcessResult runInChild(const std::function<int()>& body, int timeoutSeconds = 30);

// Runs body in a forked child and returns the text it returned. With dropRoot,
// a child running as root first becomes user and group nobody (65534), so that
// file permissions stop it as they stop any user; the directories on the way
// must let that user through. Throws std::runtime_error with the child's
// account when it cannot drop root, body throws, or it does not exit normally.
std::string callInChild(const std::function<std::string()>& body, bool dropRoot);

// Sets (or, given nullopt, unsets) one variable of the test process, and puts
// its earlier state back on destruction.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::optional<std::string> earlier;
};

// text count times over.
std::string repeated(const std::string& text, size_t count);

// Whether text is well-formed UTF-8, as macOS takes it for a file name or a
// string of an alert.
bool isUtf8(const std::string& text);

// The lines of text, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);

// Adds a test failure unless the lines of text match the regular expressions
// one to one, naming the first lines that differ.
void expectLines(const std::string& text, const std::vector<std::string>& patterns);

}  // namespace testing_support

#endif
