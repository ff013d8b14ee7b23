#include "FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ErrnoClobber.h"
#include "ErrorHandling.h"
#include "FailingStream.h"
#include "MacPlatform.h"
#include "TestSupport.h"

using testing_support::openFailingStream;
using testing_support::openStreamFailingOnce;
using testing_support::ProcessResult;
using testing_support::runInChild;
using testing_support::TempDir;

namespace {

std::string currentDirectory() {
    std::vector<char> buffer(4096, 0);
    if (!getcwd(buffer.data(), buffer.size())) {
        ADD_FAILURE() << "getcwd: " << std::strerror(errno);
    }
    return buffer.data();
}

// The parent of an absolute path and its last name, which macOS takes one at
// a time from a path of 1,024 bytes or more (ENAMETOOLONG at once).
std::pair<std::string, std::string> splitLast(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// toAbsolutePath of path in a child whose current directory is dir: the
// child's standard output is the result, its standard error the raw message
// of a failure (status 1).
ProcessResult absolutePathIn(const std::string& dir, const std::string& path) {
    return runInChild([&] {
        const auto [parent, name] = splitLast(dir);
        if (chdir(parent.c_str()) != 0 || (!name.empty() && chdir(name.c_str()) != 0)) {
            std::cerr << "chdir: " << std::strerror(errno);
            return 2;
        }
        try {
            std::cout << FileUtils::toAbsolutePath(path);
            return 0;
        } catch (const QvErrorBase& e) {
            std::cerr << e.rawMessage();
            return 1;
        }
    });
}

// A directory under base whose path is exactly length bytes long, created
// with all its parents, the last from its parent's descriptor.
std::string makeDirOfLength(const std::string& base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        size_t component = std::min<size_t>(length - path.size() - 1, 200);
        if (length - path.size() - 1 - component == 1) {
            --component;  // leave room for a final "/x" rather than a lone "/"
        }
        path += "/" + std::string(component, 'd');
    }
    const auto [parent, name] = splitLast(path);
    testing_support::makeDirs(parent);
    const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || mkdirat(fd, name.c_str(), 0700) != 0) {
        ADD_FAILURE() << "mkdir " << path << ": " << std::strerror(errno);
    }
    if (fd >= 0) {
        close(fd);
    }
    return path;
}

}  // namespace

TEST(FileUtils, Dirname) {
    static const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"", ""},          {"a", ""},
        {"/", ""},         {"//", ""},
        {"/a", ""},        {"//a", ""},
        {"\\a", ""},       {"/a/b", "/a"},
        {"/a/b/", "/a/b"}, {"a//b", "a"},
        {"a/\\/b", "a"},   {"a\\b", "a"},
        {"a/b\\c", "a/b"}, {"/a/b/.", "/a"},
        {"/a/b\\.", "/a"}, {"a/.", ""},
        {"/.", ""},        {".", ""},
        {"a/./.", "a"},    {"a/b/..", "a/b"},
        {"a/b.", "a"},     {"Demo.app/Contents/MacOS/Demo", "Demo.app/Contents/MacOS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.path + "\"");
        EXPECT_EQ(FileUtils::dirname(c.path), c.expected);
    }
}

TEST(FileUtils, RemoveTrailingSlash) {
    static const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"", ""},     {"a", "a"}, {"a//", "a"},    {"a/\\/", "a"},   {"///", ""},
        {"/a", "/a"}, {"/", ""},  {"a/b/", "a/b"}, {"a//b", "a//b"}, {"a/.", "a/."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.path + "\"");
        EXPECT_EQ(FileUtils::removeTrailingSlash(c.path), c.expected);
    }
}

TEST(FileUtils, CombinePath) {
    static const struct {
        const char* first;
        const char* second;
        const char* expected;
    } cases[] = {
        {"a", "b", "a/b"},
        {"a/", "/b", "a/b"},
        {"a//", "b", "a/b"},
        {"a", "//b", "a//b"},
        {"a", "\\b", "a/b"},
        {"a\\", "b", "a/b"},
        {"/", "b", "/b"},
        {"", "b", "b"},
        {"", "/b", "/b"},
        {"", "", ""},
        // An empty second part leaves the first as it is, separators and all.
        {"a", "", "a"},
        {"a/", "", "a/"},
        {"a//", "", "a//"},
        {"a\\", "", "a\\"},
        {"a", "/", "a/"},
        {"/a/b", "c/d", "/a/b/c/d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.first + "\" + \"" + c.second + "\"");
        EXPECT_EQ(FileUtils::combinePath(c.first, c.second), c.expected);
    }
}

TEST(FileUtils, Basename) {
    static const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/a/b", "b"}, {"a/b/", ""},    {"abc", "abc"},  {"a\\b", "b"}, {"", ""},
        {"/", ""},     {"x/y\\z", "z"}, {"x\\y/z", "z"}, {"/a", "a"},   {"a/.", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.path + "\"");
        EXPECT_EQ(FileUtils::basename(c.path), c.expected);
    }
}

TEST(FileUtils, OnlySlashAndBackslashAreSeparators) {
    for (int c = -128; c < 128; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(FileUtils::isDirSeparator(static_cast<char>(c)), c == '/' || c == '\\');
    }
}

TEST(FileUtils, IsFileExistsFollowsLinks) {
    TempDir tmp;
    testing_support::writeFile(tmp / "file", "x");
    testing_support::makeDirs(tmp / "dir");
    testing_support::makeSymlink(tmp / "file", tmp / "link");
    testing_support::makeSymlink(tmp / "missing", tmp / "dangling");
    static const struct {
        const char* name;
        bool exists;
    } cases[] = {
        {"file", true},     {"dir", true},       {"dir/", true},    {"link", true},
        {"missing", false}, {"dangling", false}, {"file/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileUtils::isFileExists(tmp / c.name), c.exists);
    }
    EXPECT_FALSE(FileUtils::isFileExists(""));
    // The part before the NUL byte exists; the whole name does not.
    EXPECT_FALSE(FileUtils::isFileExists(tmp / std::string("file\0/x", 7)));
    EXPECT_FALSE(FileUtils::isFileExists(tmp / std::string("dir\0", 4)));
}

TEST(FileUtils, ToAbsolutePathAgainstTheCurrentDirectory) {
    const std::string cwd = currentDirectory();
    ASSERT_NE(cwd, "/");
    static const struct {
        const char* path;
        const char* expectedAfterCwd;  // null: the path itself
    } cases[] = {
        {"x/../y", "/x/../y"}, {"", ""},           {"./a", "/./a"},
        {"/abs", nullptr},     {"\\abs", nullptr}, {"/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.path + "\"");
        EXPECT_EQ(FileUtils::toAbsolutePath(c.path),
                  c.expectedAfterCwd ? cwd + c.expectedAfterCwd : std::string(c.path));
    }
}

TEST(FileUtils, ToAbsolutePathInAChosenDirectory) {
    TempDir tmp;
    const struct {
        std::string dir;
        std::string path;
        std::string expected;
    } cases[] = {
        {tmp.path(), "x/../y", tmp.path() + "/x/../y"},
        {tmp.path(), "", tmp.path()},
        {"/", "x", "/x"},
        {"/", "", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.path + "\" in " + c.dir);
        const ProcessResult r = absolutePathIn(c.dir, c.path);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
    }
}

// getcwd gets 1024 bytes including the terminating zero: a current directory
// of 1023 bytes still works, one byte more is a failure worded like every
// failed system call.
TEST(FileUtils, ToAbsolutePathFailsInADirectoryTooDeepForGetcwd) {
    TempDir tmp;
    if (tmp.path().size() > 900) {
        GTEST_SKIP() << "temporary directory path too long: " << tmp.path();
    }
    const std::string fits = makeDirOfLength(tmp / "fits", 1023);
    const std::string tooLong = makeDirOfLength(tmp / "long", 1024);
    ASSERT_EQ(fits.size(), 1023u);
    ASSERT_EQ(tooLong.size(), 1024u);

    const ProcessResult ok = absolutePathIn(fits, "");
    EXPECT_EQ(ok.exitStatus, 0) << ok.err;
    EXPECT_EQ(ok.out, fits);

    const std::string message = std::string("getcwd() failed. Error: ") + std::strerror(ERANGE);
    for (const char* path : {"", "x"}) {
        SCOPED_TRACE(std::string("\"") + path + "\"");
        const ProcessResult r = absolutePathIn(tooLong, path);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.out, "");
    }

    // An absolute path never asks for the current directory.
    const ProcessResult absolute = absolutePathIn(tooLong, "/abs");
    EXPECT_EQ(absolute.exitStatus, 0) << absolute.err;
    EXPECT_EQ(absolute.out, "/abs");
}

TEST(FileUtils, SpecialFileKindNamesWhatAReadCouldWaitOn) {
    TempDir tmp;
    testing_support::writeFile(tmp / "file", "x");
    testing_support::makeDirs(tmp / "dir");
    testing_support::makeFifo(tmp / "fifo");
    testing_support::makeSocket(tmp / "socket");
    testing_support::makeSymlink("/dev/null", tmp / "null");
    testing_support::makeSymlink(tmp / "fifo", tmp / "fifo-link");
    struct Case {
        std::string path;
        const char* kind;  // null: none
    };
    std::vector<Case> cases = {
        {tmp / "file", nullptr},     {tmp / "dir", nullptr},
        {tmp / "missing", nullptr},  {tmp / "fifo", "FIFO"},
        {tmp / "socket", "socket"},  {tmp / "null", "character device"},
        {tmp / "fifo-link", "FIFO"}, {tmp / std::string("fifo\0", 5), nullptr},
    };
    if (const std::optional<std::string> device = testing_support::anyBlockDevice()) {
        cases.push_back({*device, "block device"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const char* kind = FileUtils::specialFileKind(c.path);
        EXPECT_EQ(std::string(kind ? kind : "(none)"), c.kind ? c.kind : "(none)");
    }
}

// Reads every byte of path in a child, so that a wait on the file ends as a
// time-out: the bytes on standard output, or the raw message of the error.
ProcessResult readAllIn(const std::string& path) {
    return runInChild(
        [&] {
            try {
                const FileUtils::FileHandle file = FileUtils::openTextFile(path);
                for (int c = std::getc(file.get()); c != EOF; c = std::getc(file.get())) {
                    std::cout << static_cast<char>(c);
                }
                return std::ferror(file.get()) != 0 ? 2 : 0;
            } catch (const QvErrorBase& e) {
                std::cerr << e.rawMessage();
                return 1;
            }
        },
        10);
}

// Whatever a text file's path names, opening it ends at once: a file reads,
// what could block or never end is refused, and a directory opens to fail on
// its first read.
TEST(FileUtils, OpenTextFileRefusesWhatCouldBlockOrNeverEnd) {
    TempDir tmp;
    testing_support::writeFile(tmp / "file", std::string("a\0b\n", 4));
    testing_support::makeDirs(tmp / "dir");
    testing_support::makeFifo(tmp / "fifo");
    testing_support::makeSocket(tmp / "socket");
    testing_support::makeSymlink("/dev/zero", tmp / "zero");
    testing_support::makeSymlink(tmp / "fifo", tmp / "fifo-link");
    const auto refused = [&](const std::string& name, const std::string& reason) {
        return "Error opening \"" + tmp / name + "\" file: " + reason;
    };
    struct Case {
        std::string name;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"file", 0, std::string("a\0b\n", 4), ""},
        {"dir", 2, "", ""},
        {"missing", 1, "", refused("missing", std::strerror(ENOENT))},
        {"fifo", 1, "", refused("fifo", "not a regular file but a FIFO")},
        {"fifo-link", 1, "", refused("fifo-link", "not a regular file but a FIFO")},
        {"socket", 1, "", refused("socket", "not a regular file but a socket")},
        {"zero", 1, "", refused("zero", "not a regular file but a character device")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = readAllIn(tmp / c.name);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    if (const std::optional<std::string> device = testing_support::anyBlockDevice()) {
        const ProcessResult r = readAllIn(*device);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.err,
                  "Error opening \"" + *device + "\" file: not a regular file but a block device");
    }
}

// Any library call may change errno, the allocations that build a message
// too: the opening error must show the cause of the failed open.
TEST(FileUtils, OpenTextFileNamesTheCauseOfTheFailedOpen) {
    TempDir tmp;
    const std::string missing = tmp / "a directory that is not there/and a file in it.cfg";
    std::string message;
    {
        const testing_support::ClobberErrnoOnAllocation clobber;
        try {
            FileUtils::openTextFile(missing);
        } catch (const QvErrorBase& e) {
            message = e.rawMessage();
        }
    }
    EXPECT_EQ(message, "Error opening \"" + missing + "\" file: " + std::strerror(ENOENT));
}

// What a failed open of a text file tells with diagnostics on: the step that
// failed, inside the opening function.
TEST(FileUtils, OpeningFailuresNameTheirStep) {
    TempDir tmp;
    testing_support::makeFifo(tmp / "fifo");
    const auto positionOf = [](const std::string& path) {
        try {
            FileUtils::openTextFile(path);
        } catch (const QvError<std::runtime_error>& e) {
            const std::string what = e.what();
            return what.substr(0, what.find(": "));
        }
        return std::string("(nothing thrown)");
    };
    const std::string missing = positionOf(tmp / "missing");
    const std::string fifo = positionOf(tmp / "fifo");
    EXPECT_TRUE(testing::IsSubstring("", "", " at openTextFile()", missing));
    EXPECT_TRUE(testing::IsSubstring("", "", " at openTextFile()", fifo));
    EXPECT_NE(missing, fifo);
}

// A file server's lease on a file (an oplock), asked for by a child that
// keeps the file open. On Linux any process may take one, and it makes every
// other reader wait the moment that its holder takes to let go, which the
// system tells it by SIGIO: the file is then read, not refused. XNU knows
// leases from Darwin 22 (macOS 13) on, but grants one only to a process that
// holds the private entitlement com.apple.private.vfs.file-leases and refuses
// any other with EPERM (allow_setlease, bsd/vfs/vfs_subr.c); an ordinary
// reader's open waits for none, nor breaks one. So on a Mac the child, a test
// process, is refused with EPERM, and the file is read while the child still
// holds it open, without a delay.
namespace {

int leasedFd = -1;

#if defined(F_SETLEASE)
constexpr bool headersKnowLeases = true;

// 0 when the lease is taken, else the error number.
int takeWriteLease(int fd) {
    leasedFd = fd;
    std::signal(SIGIO, [](int) { fcntl(leasedFd, F_SETLEASE, F_UNLCK); });
    return fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno;
}

bool isLeaseHeld(int fd) {
    return fcntl(fd, F_GETLEASE) != F_UNLCK;
}
#else
// A test built with headers that know no leases (a macOS SDK before 13)
// cannot ask for one.
constexpr bool headersKnowLeases = false;

int takeWriteLease(int) {
    return ENOSYS;
}

bool isLeaseHeld(int) {
    return false;
}
#endif

#if defined(__APPLE__)
constexpr bool leaseNeedsEntitlement = true;
#else
constexpr bool leaseNeedsEntitlement = false;
#endif

// The major number of the kernel's release (Darwin's), 0 when unknown.
long kernelMajor() {
    char release[256];
    size_t size = sizeof release;
    if (sysctlbyname("kern.osrelease", release, &size, nullptr, 0) != 0) {
        return 0;
    }
    return std::strtol(release, nullptr, 10);
}

}  // namespace

TEST(FileUtils, OpenTextFileReadsAFileUnderALease) {
    TempDir tmp;
    const std::string path = tmp / "leased.cfg";
    testing_support::writeFile(path, "[Application]\n");
    int asked[2];
    int readDone[2];
    ASSERT_EQ(pipe(asked), 0);
    ASSERT_EQ(pipe(readDone), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(asked[0]);
        close(readDone[1]);
        const int fd = open(path.c_str(), O_RDONLY);
        const int error = fd >= 0 ? takeWriteLease(fd) : errno;
        // Ends when the reader is let in, or when nobody came.
        alarm(20);
        if (::write(asked[1], &error, sizeof error) == sizeof error) {
            if (!leaseNeedsEntitlement && error == 0) {
                while (isLeaseHeld(fd)) {
                    pause();
                }
            } else {
                // Keeps the file open until it has been read.
                char byte = 0;
                while (::read(readDone[0], &byte, 1) < 0 && errno == EINTR) {
                }
            }
        }
        _exit(0);
    }
    close(asked[1]);
    close(readDone[0]);
    int error = -1;
    const bool told = ::read(asked[0], &error, sizeof error) == sizeof error;
    close(asked[0]);
    if (!leaseNeedsEntitlement && (!told || error != 0)) {
        close(readDone[1]);
        waitpid(holder, nullptr, 0);
        GTEST_SKIP() << "no lease on " << path << " here: " << std::strerror(error);
    }
    if (leaseNeedsEntitlement) {
        ASSERT_TRUE(told);
        if (headersKnowLeases && kernelMajor() >= 22) {
            EXPECT_EQ(error, EPERM) << std::strerror(error);
        } else {
            EXPECT_NE(error, 0) << "a kernel before Darwin 22 granted a lease";
        }
    }

    std::string bytes;
    int flags = -1;
    try {
        const FileUtils::FileHandle file = FileUtils::openTextFile(path);
        flags = fcntl(fileno(file.get()), F_GETFL);
        for (int c = std::getc(file.get()); c != EOF; c = std::getc(file.get())) {
            bytes += static_cast<char>(c);
        }
    } catch (const QvErrorBase& e) {
        ADD_FAILURE() << e.rawMessage();
    }
    // The end of the pipe lets a holder that waits for the read go.
    close(readDone[1]);
    int status = -1;
    waitpid(holder, &status, 0);
    EXPECT_EQ(bytes, "[Application]\n");
    // Read as any reader reads it, not in the mode that opened it.
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The reopen that waits is for a regular file under a lease alone. Anything
// else whose open without waiting fails with EWOULDBLOCK, a device that its
// driver reports busy, must be refused rather than opened waiting. No device
// that a test could count on, on Linux or macOS, fails that way for a user
// without privileges (a lease can be taken on a regular file alone), so no
// test reaches that check.

// Whatever opened it, a regular file is read as any reader reads it.
TEST(FileUtils, OpenTextFileReadsARegularFileWaiting) {
    TempDir tmp;
    testing_support::writeFile(tmp / "file", "x");
    const FileUtils::FileHandle file = FileUtils::openTextFile(tmp / "file");
    const int flags = fcntl(fileno(file.get()), F_GETFL);
    ASSERT_NE(flags, -1) << std::strerror(errno);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
}

// readPieces hands over the bytes up to a failed read and no further, whatever
// a read after it would give, and a failure that left errno 0 is still one.
TEST(FileUtils, ReadPiecesStopsAtTheFirstFailure) {
    const std::string many = testing_support::repeated("0123456789abcdef", 2000);
    const struct {
        const char* what;
        std::string before;
        int error;
        std::optional<std::string> after;  // absent: every later read fails
        int expected;
    } cases[] = {
        {"at once", "", EIO, std::nullopt, EIO},
        {"past the buffer", many, ENXIO, std::nullopt, ENXIO},
        {"once, then more bytes", "[Application]\n", EIO, "[Broken\n", EIO},
        {"leaving errno 0", "[Application]\n", 0, std::nullopt, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FileUtils::FileHandle file = c.after
                                               ? openStreamFailingOnce(c.before, c.error, *c.after)
                                               : openFailingStream(c.before, c.error);
        std::string bytes;
        errno = 0;
        const int error = FileUtils::readPieces(file.get(), [&](std::string_view piece) {
            bytes.append(piece);
            return true;
        });
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(bytes, c.before);
    }
}

TEST(FileUtils, StripExeSuffixKeepsThePath) {
    for (const char* path : {"", "Demo", "Demo.exe", "a/b.app/"}) {
        EXPECT_EQ(FileUtils::stripExeSuffix(path), path);
    }
}
