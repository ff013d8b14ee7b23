#ifndef APPLAUNCHER_APPLAUNCHER_H
#define APPLAUNCHER_APPLAUNCHER_H

#include <memory>
#include <string>

#include "tstrings.h"

class CfgFile;
class Yvm;

// The layout of an application image, filled by the platform's start-up by
// chaining setters on a fresh object. From it, finds and reads the launcher
// configuration file, finds the runtime's launcher library and makes the
// launch description. Launches nothing itself.
class AppLauncher {
public:
    // Takes the command-line arguments (without the program name and "-psn_"
    // ones) and the executable path from SysInfo; failures there propagate.
    AppLauncher();

    AppLauncher& setDefaultRuntimePath(const std::string& v);
    AppLauncher& setAppDir(const std::string& v);
    AppLauncher& setLibEnvVariableName(const std::string& v);
    AppLauncher& setRootDir(const std::string& v);
    AppLauncher& addYvmLibName(const std::string& v);
    AppLauncher& addCfgFileSearchDir(const std::string& v);

    // The first search directory holding "<launcher name>.cfg", else that
    // name in the application directory, existing or not.
    std::string getCfgFilePath() const;

    // Whether the library search variable lists the application directory
    // exactly (no normalisation: a trailing '/' does not match).
    bool libEnvVariableContainsAppDir() const;

    // A complete launch description owned by the caller. Throws QvError when
    // the configuration cannot be read or expanded, or when no runtime library
    // candidate exists.
    std::unique_ptr<Yvm> createYvmLauncher() const;

private:
    // The first existing library candidate in the runtime directory that the
    // configuration names, or in the default one. Throws QvError when none
    // exists.
    std::string findYvmLib(const CfgFile& cfgFile) const;

    tstrings::string_array args;
    std::string launcherPath;
    std::string defaultRuntimePath;
    std::string appDir;
    std::string libEnvVariableName;
    std::string rootDir;
    tstrings::string_array yvmLibNames;
    tstrings::string_array cfgFileSearchDirs;
};

#endif
