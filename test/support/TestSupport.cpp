#include "TestSupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

std::string sanitize(const std::string& name) {
    std::string result;
    for (char c : name) {
        result += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
    }
    return result;
}

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A pipe whose ends close on exec. macOS has no pipe2; the test process starts
// no threads, so no fork can come between the pipe and its flags.
void makePipe(int fds[2]) {
    if (pipe(fds) != 0) {
        fail("pipe");
    }
    if (fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0 || fcntl(fds[1], F_SETFD, FD_CLOEXEC) != 0) {
        const int error = errno;
        close(fds[0]);
        close(fds[1]);
        errno = error;
        fail("fcntl(FD_CLOEXEC)");
    }
}

// Two close-on-exec pipes for a child's standard output and error.
void makePipes(int outPipe[2], int errPipe[2]) {
    makePipe(outPipe);
    try {
        makePipe(errPipe);
    } catch (...) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw;
    }
}

// In a fresh child: standard output and error into the pipes, input from
// /dev/null. Only async-signal-safe calls.
void redirectChild(const int outPipe[2], const int errPipe[2]) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) {
        dup2(devNull, 0);
    }
}

// ru_maxrss in bytes: Linux counts it in KiB, macOS in bytes.
#if defined(__APPLE__)
std::uint64_t residentBytes(long maxrss) {
    return static_cast<std::uint64_t>(maxrss);
}
#else
std::uint64_t residentBytes(long maxrss) {
    return static_cast<std::uint64_t>(maxrss) * 1024;
}
#endif

// Sets up SIGPIPE and standard error in a child before it execs: only
// async-signal-safe calls.
void prepareChild(const ProcessOptions& options) {
    if (options.pipeSignal.ignored) {
        signal(SIGPIPE, SIG_IGN);
    }
    if (options.pipeSignal.blocked) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        sigprocmask(SIG_BLOCK, &set, nullptr);
    }
    int fds[2];
    if (options.stderrWithoutReader && pipe(fds) == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        close(fds[1]);
    }
}

// Reads the child's standard output and error until both close or the
// timeout kills it, then reaps it.
ProcessResult collect(pid_t pid, int outPipe[2], int errPipe[2], int timeoutSeconds) {
    close(outPipe[1]);
    close(errPipe[1]);

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        const int ready = poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) {
            close(p.fd);
        }
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peakResidentBytes = residentBytes(usage.ru_maxrss);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace

TempDir::TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = "applauncher";
    if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name += "-" + sanitize(info->test_suite_name()) + "-" + sanitize(info->name());
    }
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
        fail("mkdtemp(" + pattern + ")");
    }
    // The path as the system reports it back (getcwd, a resolved link), so that
    // no test depends on how TMPDIR is spelled: macOS's ends in "/" and lies
    // under /var, a link to /private/var.
    dir = fs::canonical(buffer.data()).string();
}

TempDir::~TempDir() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info && info->result()->Failed()) {
        std::cerr << "note: keeping " << dir << " of the failed test" << std::endl;
        return;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

std::string TempDir::operator/(const std::string& relative) const {
    return dir + "/" + relative;
}

void makeDirs(const std::string& path) {
    fs::create_directories(path);
}

void writeFile(const std::string& path, const std::string& bytes) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        fail("write " + path);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("open " + path);
    }
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

void makeSymlink(const std::string& target, const std::string& linkPath) {
    const fs::path parent = fs::path(linkPath).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent);
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        fail("symlink " + linkPath);
    }
}

void makeFifo(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent);
    }
    if (mkfifo(path.c_str(), 0644) != 0) {
        fail("mkfifo " + path);
    }
}

void makeSocket(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent);
    }
    // A socket's address holds about a hundred bytes: it is bound under a
    // short name and then moved into place.
    char shortDir[] = "/tmp/sockXXXXXX";
    if (!mkdtemp(shortDir)) {
        fail("mkdtemp for a socket");
    }
    const std::string bound = std::string(shortDir) + "/s";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bound.c_str(), bound.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        fail("socket for " + path);
    }
    const bool made = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (!made || rename(bound.c_str(), path.c_str()) != 0) {
        fail("socket " + path);
    }
    rmdir(shortDir);
}

std::optional<std::string> anyBlockDevice() {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev", error)) {
        if (entry.is_block_file(error)) {
            return entry.path().string();
        }
    }
    return std::nullopt;
}

void copyExecutable(const std::string& from, const std::string& to) {
    const fs::path parent = fs::path(to).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent);
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    std::vector<std::string> envStrings;
    for (const auto& entry : options.env) {
        envStrings.push_back(entry.first + "=" + entry.second);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : envStrings) {
        env.push_back(const_cast<char*>(e.c_str()));
    }
    env.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    makePipes(outPipe, errPipe);
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        redirectChild(outPipe, errPipe);
        prepareChild(options);
        if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) {
            _exit(126);
        }
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    return collect(pid, outPipe, errPipe, options.timeoutSeconds);
}

ProcessResult runInChild(const std::function<int()>& body, int timeoutSeconds) {
    int outPipe[2];
    int errPipe[2];
    makePipes(outPipe, errPipe);
    // Output still buffered in the parent would be written a second time by
    // the child.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        redirectChild(outPipe, errPipe);
        // The test process is single-threaded, so the child may run ordinary
        // code; it leaves through _exit so that the test framework's exit
        // handlers and reports run in the parent alone.
        int status = 125;
        try {
            status = body();
        } catch (...) {
        }
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        _exit(status);
    }
    return collect(pid, outPipe, errPipe, timeoutSeconds);
}

std::string callInChild(const std::function<std::string()>& body, bool dropRoot) {
    int fds[2];
    makePipe(fds);
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        close(fds[0]);
        const gid_t nobody = 65534;
        std::string text;
        int status = 0;
        if (dropRoot && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            text = std::string("cannot drop root: ") + std::strerror(errno);
            status = 2;
        }
        if (status == 0) {
            try {
                text = body();
            } catch (const std::exception& e) {
                text = std::string("exception escaped: ") + e.what();
                status = 1;
            } catch (...) {
                text = "unknown exception escaped";
                status = 1;
            }
        }
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                _exit(3);
            }
            done += static_cast<size_t>(n);
        }
        // No exit handlers: they belong to the parent.
        _exit(status);
    }
    close(fds[1]);
    std::string text;
    for (;;) {
        char buffer[65536];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("child failed (wait status " + std::to_string(status) +
                                 "): " + text);
    }
    return text;
}

namespace {

void setOrUnset(const std::string& name, const std::optional<std::string>& value) {
    const int result = value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    if (result != 0) {
        fail("setenv " + name);
    }
}

}  // namespace

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value)
    : name(name) {
    if (const char* old = std::getenv(name.c_str())) {
        earlier = old;
    }
    setOrUnset(name, value);
}

ScopedEnv::~ScopedEnv() {
    try {
        setOrUnset(name, earlier);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

void writeFileOthersCannotRead(const TempDir& dir, const std::string& path,
                               const std::string& bytes) {
    writeFile(path, bytes);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    fs::permissions(path, fs::perms::owner_write);
}

bool isLibraryLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) {
        dlclose(handle);
    }
    return handle != nullptr;
}

bool loaderFindsSymbol(const std::string& path, const std::string& name) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        throw std::runtime_error("dlopen(" + path + "): " + (error ? error : "unknown error"));
    }
    dlerror();
    dlsym(handle, name.c_str());
    const bool found = dlerror() == nullptr;
    dlclose(handle);
    return found;
}

std::string repeated(const std::string& text, size_t count) {
    std::string result;
    result.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

bool isUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void expectLines(const std::string& text, const std::vector<std::string>& patterns) {
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(lines.size(), patterns.size()) << text;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
            << "line " << i << ": " << lines[i] << "\n  expected: " << patterns[i];
    }
}

}  // namespace testing_support
