#ifndef APPLAUNCHER_YVMLAUNCHER_H
#define APPLAUNCHER_YVMLAUNCHER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "CfgFile.h"
#include "YvmLauncherLib.h"
#include "tstrings.h"

// The description of one start of the runtime: its launcher library, its
// argument vector and the environment variables to set first. Built once,
// then only read, so that it can be launched twice.
class Yvm {
public:
    Yvm();
    ~Yvm();

    Yvm& setPath(const std::string& path);
    Yvm& addArgument(const std::string& arg);
    // Pairs are kept in order, never merged: a later pair for a name wins.
    Yvm& addEnvVariable(const std::string& name, const std::string& value);

    // Appends what the configuration asks for, in the runtime's order: module
    // path pairs, class path, splash, runtime options, the application path
    // option, main module, main class, main archive, application arguments.
    Yvm& initFromConfigFile(const CfgFile& cfgFile);

    // Starts the runtime: builds the flat record, opens the library, calls
    // YLN_Launch. Returns when it returned 0; throws QvError otherwise, with
    // the record and every library reference released.
    void launch() const;

    // A new launch handle holding copies of the four fields; the receiver owns
    // it and disposes of it through the callback table's closeHandle.
    void* exportLauncher() const;

    const std::string& getPath() const { return libraryPath; }
    const tstrings::string_array& getArguments() const { return arguments; }
    const tstrings::string_array& getEnvVariableNames() const { return envVariableNames; }
    const tstrings::string_array& getEnvVariableValues() const { return envVariableValues; }

private:
    std::string libraryPath;
    tstrings::string_array arguments;
    tstrings::string_array envVariableNames;
    tstrings::string_array envVariableValues;
};

// The callback table that launch hands to the start library together with a
// handle from exportLauncher. Static; never null.
const YvmlLauncherCallbacks* yvmLauncherCallbacks();

// offset + bytes, the next position of the walk over a flat launcher record.
// Throws QvError when the sum would not fit the record's signed 32-bit size.
std::int32_t advanceYvmlLauncherDataOffset(std::int32_t offset, std::size_t bytes);

#endif
