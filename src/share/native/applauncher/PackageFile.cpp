#include "PackageFile.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "FileUtils.h"
#include "Log.h"

PackageFile PackageFile::loadFromAppDir(const std::string& appDir) {
    const std::string path =
        FileUtils::combinePath(FileUtils::combinePath(std::string(), appDir), ".package");
    if (!FileUtils::isFileExists(path)) {
        return PackageFile(std::string());
    }

    LOG_TRACE("Read \"" << path << "\" package file");
    const FileUtils::FileHandle file = FileUtils::openTextFile(path);

    std::optional<std::string> line = readFirstLine(file.get());
    if (!line) {
        return PackageFile(std::string());
    }
    LOG_TRACE("Package name is [" << *line << "]");
    return PackageFile(std::move(*line));
}

std::optional<std::string> PackageFile::readFirstLine(std::FILE* file) {
    std::string line;
    bool any = false;
    const int error = FileUtils::readPieces(file, [&](std::string_view piece) {
        any = true;
        const std::string_view::size_type newline = piece.find('\n');
        line.append(piece.substr(0, newline));
        return newline == std::string_view::npos;
    });
    if (!any || error != 0) {
        return std::nullopt;
    }
    return line;
}
