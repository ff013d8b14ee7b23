#include "FileUtils.h"

#include <cerrno>

#include "tstrings.h"

namespace FileUtils {

bool isDirSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string basename(const std::string& path) {
    for (std::string::size_type i = path.size(); i > 0; --i) {
        if (isDirSeparator(path[i - 1])) {
            return path.substr(i);
        }
    }
    return path;
}

std::string dirname(const std::string& path) {
    std::string::size_type searched = path.size();
    if (tstrings::endsWith(path, "/.") || tstrings::endsWith(path, "\\.")) {
        searched -= 2;
    }
    std::string::size_type sep = searched;
    while (sep > 0 && !isDirSeparator(path[sep - 1])) {
        --sep;
    }
    if (sep == 0) {
        return std::string();
    }
    // sep - 1 is the last separator; step over the run of separators before it.
    std::string::size_type end = sep - 1;
    while (end > 0 && isDirSeparator(path[end - 1])) {
        --end;
    }
    return path.substr(0, end);
}

std::string removeTrailingSlash(const std::string& path) {
    std::string::size_type end = path.size();
    while (end > 0 && isDirSeparator(path[end - 1])) {
        --end;
    }
    return path.substr(0, end);
}

std::string combinePath(const std::string& first, const std::string& second) {
    if (first.empty()) {
        return second;
    }
    if (second.empty()) {
        return first;
    }
    std::string result = removeTrailingSlash(first);
    result += '/';
    if (isDirSeparator(second[0])) {
        result.append(second, 1, std::string::npos);
    } else {
        result += second;
    }
    return result;
}

int readPieces(std::FILE* file, const std::function<bool(std::string_view)>& consume) {
    // On the stack and not zeroed: only the pages that the bytes read reach
    // are touched, and what consume allocates meanwhile lies where it would
    // without the buffer. A first touch of a page costs more than the rest of
    // a short file's reading on some machines.
    static constexpr size_t size = 16 * 1024;
    char buffer[size];
    for (;;) {
        const size_t n = std::fread(buffer, 1, size, file);
        // Taken at once: consume allocates, and so may change errno.
        const int error = n < size && std::ferror(file) ? (errno ? errno : EIO) : 0;
        if (n > 0 && !consume(std::string_view(buffer, n))) {
            return 0;
        }
        if (n < size) {
            return error;
        }
    }
}

}  // namespace FileUtils
