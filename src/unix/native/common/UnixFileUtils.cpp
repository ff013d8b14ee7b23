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
