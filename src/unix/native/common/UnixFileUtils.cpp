#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "ErrorHandling.h"
#include "FileUtils.h"

namespace FileUtils {

namespace {

std::string currentDirectory() {
    std::vector<char> buffer(1024, 0);
    if (!getcwd(buffer.data(), buffer.size())) {
        throw makeSysCallException("getcwd", std::string(), QV_SOURCE_CODE_POS);
    }
    if (buffer[0] == 0) {
        throw makeException("getcwd() returned empty string", QV_SOURCE_CODE_POS);
    }
    return buffer.data();
}

// The kinds of entry that a read or the loader could wait on or never finish
// with; null for the others.
const char* specialKind(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "socket";
    }
    if (S_ISCHR(mode)) {
        return "character device";
    }
    if (S_ISBLK(mode)) {
        return "block device";
    }
    return nullptr;
}

std::string notARegularFile(const char* kind) {
    return std::string("not a regular file but a ") + kind;
}

QvError<std::runtime_error> openingError(const std::string& path, const std::string& reason,
                                         const SourceCodePos& pos) {
    return makeException(tstrings::any() << "Error opening \"" << path << "\" file: " << reason,
                         pos);
}

// The opening error of a step on the open fd that failed at pos, with the
// system's text for it; fd is closed after errno is read.
[[noreturn]] void failOpened(int fd, const std::string& path, const SourceCodePos& pos) {
    const std::string error = lastCRTError();
    close(fd);
    throw openingError(path, error, pos);
}

// open() for reading bytes that waits on nothing but a lease: a plain open()
// of a FIFO waits for a writer, and one of a terminal may wait for a carrier,
// but on Linux a regular file under a lease that another process holds (a file
// server's) refuses an open that does not wait. Only that file, a regular one,
// is opened again as any reader opens it. (XNU grants a lease only to a
// process that holds a private entitlement of Apple's, and an ordinary
// reader's open neither waits for one nor breaks it.) -1 with errno when it
// fails.
int openWithoutWaiting(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != EWOULDBLOCK) {
        return fd;
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        errno = EWOULDBLOCK;
        return -1;
    }
    return open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

bool isFileExists(const std::string& path) {
    // stat() would test the part before a NUL byte, so a package name holding
    // one could pick a file the name does not name.
    if (path.find('\0') != std::string::npos) {
        return false;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

const char* specialFileKind(const std::string& path) {
    struct stat info;
    if (path.find('\0') != std::string::npos || stat(path.c_str(), &info) != 0) {
        return nullptr;
    }
    return specialKind(info.st_mode);
}

FileHandle openTextFile(const std::string& path) {
    const int fd = openWithoutWaiting(path);
    if (fd < 0) {
        const std::string error = lastCRTError();
        // A socket, for one, cannot be opened at all: it is named like the
        // kinds refused below rather than by the system's puzzling text.
        const char* kind = specialFileKind(path);
        throw openingError(path, kind ? notARegularFile(kind) : error, QV_SOURCE_CODE_POS);
    }
    // The kind is checked on what was opened, so that nothing can swap the
    // file in between.
    struct stat info;
    if (fstat(fd, &info) != 0) {
        failOpened(fd, path, QV_SOURCE_CODE_POS);
    }
    if (const char* kind = specialKind(info.st_mode)) {
        close(fd);
        throw openingError(path, notARegularFile(kind), QV_SOURCE_CODE_POS);
    }
    // The file is read as any reader reads it: of the status flags that
    // F_SETFL sets, the open set O_NONBLOCK alone.
    if (fcntl(fd, F_SETFL, 0) != 0) {
        failOpened(fd, path, QV_SOURCE_CODE_POS);
    }
    FileHandle file(fdopen(fd, "rb"));
    if (!file) {
        failOpened(fd, path, QV_SOURCE_CODE_POS);
    }
    return file;
}

std::string toAbsolutePath(const std::string& path) {
    if (path.empty()) {
        return currentDirectory();
    }
    if (isDirSeparator(path[0])) {
        return path;
    }
    return combinePath(currentDirectory(), path);
}

std::string stripExeSuffix(const std::string& path) {
    return path;
}

}  // namespace FileUtils
