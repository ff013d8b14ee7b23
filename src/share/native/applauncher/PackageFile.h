#ifndef APPLAUNCHER_PACKAGEFILE_H
#define APPLAUNCHER_PACKAGEFILE_H

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

// The package name that an application image may carry as the first line of
// the file ".package" in its application directory.
class PackageFile {
public:
    // Reads ".package" of appDir. An absent or empty file, or one whose first
    // line cannot be read (a directory, say), gives an empty name. Throws
    // QvError ("Error opening \"<path>\" file: <system text>") when the file
    // exists but cannot be opened.
    static PackageFile loadFromAppDir(const std::string& appDir);

    // The bytes of file up to its first line feed or its end, read through a
    // buffer of a fixed size and no further. Nullopt when there is no line:
    // an empty file, or a read that failed before the line ended.
    static std::optional<std::string> readFirstLine(std::FILE* file);

    // The first line exactly as stored, without its line feed; empty when no
    // name is known.
    const std::string& packageName() const { return name; }

private:
    explicit PackageFile(std::string name) : name(std::move(name)) {}

    std::string name;
};

#endif
