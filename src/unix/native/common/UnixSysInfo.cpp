#include <sys/param.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "SysInfo.h"

namespace SysInfo {

int argc = 0;
char** argv = nullptr;

namespace {

// The kernel's own limit on the links of one path lookup: MAXSYMLINKS on
// macOS (32). Linux's is 40, which its C libraries do not state: their
// MAXSYMLINKS, 20, is an old value of their own.
#if defined(MAXSYMLINKS) && !defined(__linux__)
const int maxSymlinks = MAXSYMLINKS;
#else
const int maxSymlinks = 40;
#endif

// The text before the first zero byte: what lstat sees of the buffer.
std::string pathText(const std::vector<char>& path) {
    std::string::size_type length = 0;
    while (length < path.size() && path[length] != 0) {
        ++length;
    }
    return std::string(path.data(), length);
}

// The content of the link at path, however long. st_size is only a hint: some
// file systems report 0 or a fixed size for their links.
std::string readLink(const std::string& path, off_t sizeHint) {
    std::vector<char> buffer(sizeHint > 0 ? static_cast<size_t>(sizeHint) + 1 : 1024, 0);
    for (;;) {
        const ssize_t count = readlink(path.c_str(), buffer.data(), buffer.size());
        if (count < 0) {
            throw makeSysCallException("readlink", path, QV_SOURCE_CODE_POS);
        }
        // readlink truncates silently: only a count short of the buffer proves
        // that the whole content is there.
        if (static_cast<size_t>(count) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(count));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Where the link at linkPath with the given content points. A relative content
// counts from the link's own directory, as the kernel resolves it.
std::string linkTarget(const std::string& linkPath, const std::string& content) {
    if (content.empty() || FileUtils::isDirSeparator(content[0])) {
        return content;
    }
    std::string dir = FileUtils::dirname(linkPath);
    // dirname never returns the root, but a link directly in it still has one.
    if (dir.empty() && FileUtils::isDirSeparator(linkPath[0])) {
        dir = "/";
    }
    return FileUtils::combinePath(dir, content);
}

}  // namespace

const char* getProcessName() noexcept {
    const char* name = argc > 0 && argv[0] ? argv[0] : "";
    const char* slash = std::strrchr(name, '/');
    name = slash ? slash + 1 : name;
    return *name ? name : "applauncher";
}

tstrings::string_array getCommandArgs(CommandArgProgramNameMode mode) {
    tstrings::string_array args;
    for (int i = (mode == ExcludeProgramName ? 1 : 0); i < argc; ++i) {
        if (!tstrings::startsWith(argv[i], "-psn_")) {
            args.push_back(argv[i]);
        }
    }
    return args;
}

std::string getRealPath(const std::vector<char>& path) {
    const std::string start = pathText(path);
    std::string current = start;
    for (int links = 0;; ++links) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0) {
            throw makeSysCallException("lstat", current, QV_SOURCE_CODE_POS);
        }
        if (!S_ISLNK(info.st_mode)) {
            return current;
        }
        if (links == maxSymlinks) {
            throw makeException(tstrings::any()
                                    << "Too many levels of symbolic links in \"" << start << "\"",
                                QV_SOURCE_CODE_POS);
        }
        current = linkTarget(current, readLink(current, info.st_size));
    }
}

std::string getEnvVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) {
        throw makeException(tstrings::any() << "getenv(" << name << ") failed. Variable not set",
                            QV_SOURCE_CODE_POS);
    }
    return value;
}

std::string getEnvVariable(const std::nothrow_t&, const std::string& name,
                           const std::string& defValue) {
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : defValue;
}

}  // namespace SysInfo
