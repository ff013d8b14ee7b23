#ifndef APPLAUNCHER_PACKAGEFILE_H
#define APPLAUNCHER_PACKAGEFILE_H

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

    // The first line exactly as stored, without its line feed; empty when no
    // name is known.
    const std::string& packageName() const { return name; }

private:
    explicit PackageFile(std::string name) : name(std::move(name)) {}

    std::string name;
};

#endif
