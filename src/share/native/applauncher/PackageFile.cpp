#include "PackageFile.h"

#include <cstdio>
#include <string_view>

#include "FileUtils.h"
#include "Log.h"

namespace {

// The bytes up to the first line feed or the end of the file, read as the
// configuration is read, through a buffer of a fixed size, and no further.
// False when there is no line: an empty file, or a read that failed on the
// way.
bool readFirstLine(std::FILE* file, std::string& line) {
    bool any = false;
    const int error = FileUtils::readPieces(file, [&](std::string_view piece) {
        any = true;
        const std::string_view::size_type newline = piece.find('\n');
        line.append(piece.substr(0, newline));
        return newline == std::string_view::npos;
    });
    return any && error == 0;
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
