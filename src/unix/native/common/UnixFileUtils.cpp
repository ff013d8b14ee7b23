#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

FileHandle openForReading(const std::string& path) {
    // A plain open() of a FIFO waits for a writer. Without O_NONBLOCK the
    // reads then wait for data as usual, and end at once when no one writes.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    FileHandle file;
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        file.reset(fdopen(fd, "rb"));
    }
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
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
