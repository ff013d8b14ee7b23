#include "PackageFile.h"

#include <cstdio>

#include "FileUtils.h"
#include "Log.h"

namespace {

// The bytes up to the first line feed or the end of the file. False when
// there is no line: an empty file, or a read that failed on the way.
bool readFirstLine(std::FILE* file, std::string& line) {
    int c = std::getc(file);
    if (c == EOF) {
        return false;
    }
    for (; c != EOF && c != '\n'; c = std::getc(file)) {
        line += static_cast<char>(c);
    }
    return !std::ferror(file);
}

}  // namespace

PackageFile PackageFile::loadFromAppDir(const std::string& appDir) {
    const std::string path =
        FileUtils::combinePath(FileUtils::combinePath(std::string(), appDir), ".package");
    if (!FileUtils::isFileExists(path)) {
        return PackageFile(std::string());
    }

    LOG_TRACE("Read \"" << path << "\" package file");
    const FileUtils::FileHandle file = FileUtils::openTextFile(path);

    std::string line;
    if (!readFirstLine(file.get(), line)) {
        return PackageFile(std::string());
    }
    LOG_TRACE("Package name is [" << line << "]");
    return PackageFile(line);
}
