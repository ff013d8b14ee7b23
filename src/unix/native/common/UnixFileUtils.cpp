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

QvError<std::runtime_error> openingError(const std::string& path, const std::string& reason) {
    return makeException(tstrings::any() << "Error opening \"" << path << "\" file: " << reason,
                         QV_SOURCE_CODE_POS);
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
    // O_NONBLOCK: a plain open() of a FIFO waits for a writer, and one of a
    // terminal may wait for a carrier. The kind is checked on what was opened,
    // so that nothing can swap the file in between; regular files and
    // directories ignore the flag.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const std::string error = lastCRTError();
        // A socket, for one, cannot be opened at all: it is named like the
        // kinds refused below rather than by the system's puzzling text.
        const char* kind = specialFileKind(path);
        throw openingError(path, kind ? notARegularFile(kind) : error);
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const std::string error = lastCRTError();
        close(fd);
        throw openingError(path, error);
    }
    if (const char* kind = specialKind(info.st_mode)) {
        close(fd);
        throw openingError(path, notARegularFile(kind));
    }
    FileHandle file(fdopen(fd, "rb"));
    if (!file) {
        const std::string error = lastCRTError();
        close(fd);
        throw openingError(path, error);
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
