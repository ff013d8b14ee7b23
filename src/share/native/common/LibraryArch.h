#ifndef APPLAUNCHER_LIBRARYARCH_H
#define APPLAUNCHER_LIBRARYARCH_H

#include <optional>
#include <string>
#include <vector>

#include "BinaryArch.h"

// A library that the loader refused may hold code for other machines only.
// Then the failure says so, naming both sides, instead of the loader's text
// (glibc's "No such file or directory" for a library that is there). On a Mac
// with Apple silicon, a library that holds x86_64 alone is started under
// Rosetta 2 instead: the launcher executes itself again, in place, as x86_64.
namespace LibraryArch {

// How the system translates this process's code.
enum class Translation {
    Unavailable,  // it translates nothing (an Intel Mac, Linux)
    Native,       // it could, and this process runs its own machine's code
    Translated,   // this process runs under Rosetta 2
};

enum class Action {
    LoaderText,  // the machines are not why: the loader's text stands
    Reexecute,   // start again as x86_64 under Rosetta 2
    Explain,     // the library cannot run here: text says why
};

struct Decision {
    Action action;
    std::string text;  // for Explain
};

// What the launcher knows of itself when a decision needs it: the machines
// of its own file (empty when it could not be read: then it may hold any),
// and whether the app's Info.plist puts x86_64 before arm64 in
// LSArchitecturePriority, which has Launch Services start it as x86_64.
struct Launcher {
    std::vector<BinaryArch::Arch> slices;
    bool x86_64First;
};

// What to do about a library that holds library (as read by BinaryArch, in
// a process of launcher that runs as running and is translated as
// translation), once the loader refused it. Reexecute only where launcher
// holds x86_64 and the environment is still the one the process was started
// with (environmentAsStarted).
Decision decide(const BinaryArch::Arch& running, Translation translation,
                const std::vector<BinaryArch::Arch>& library, const Launcher& launcher,
                bool environmentAsStarted);

// The text for a start under Rosetta 2 whose re-execution failed with
// errorNumber, for a library that holds library in a process that runs as
// running.
std::string reexecutionFailure(const BinaryArch::Arch& running,
                               const std::vector<BinaryArch::Arch>& library, int errorNumber);

// The machines that the file at path names, read from its header (at most
// BinaryArch::headerBytes of it); empty when it cannot be read or names none.
// Never throws but std::bad_alloc.
std::vector<BinaryArch::Arch> readMachines(const std::string& path);

// The machines of the launcher's own file (SysInfo::getProcessModulePath), as
// readMachines reads them; empty when the system cannot tell the file. Never
// throws but std::bad_alloc.
std::vector<BinaryArch::Arch> ownMachines();

// What follows "dlopen(<path>) failed. Error: " when the loader refused path
// with loaderText: reads the file's header (loaderText when it cannot, or
// when the machines are not why) and decides. When the decision is to start
// again under Rosetta 2, re-executes the launcher (SysInfo::getProcessModulePath)
// with the arguments and environment it was started with and does not return
// unless that failed. Never throws but std::bad_alloc.
std::string explainLoadFailure(const std::string& path, const std::string& loaderText);

// Called before the launcher sets its first environment variable: the
// environment is no longer the one the process was started with, and a
// re-execution would hand the new image what this start added.
void environmentChanged();

// The platform's part, which a test may replace with its own definitions:
// the machine this process's code is built for (the slice that runs),
// nullopt when the system cannot tell,
std::optional<BinaryArch::Arch> running();

// how the system translates it,
Translation translation();

// whether the Info.plist of the app's bundle puts x86_64 before arm64 in
// LSArchitecturePriority (false without a bundle, the key or an array),
bool x86_64First();

// and the re-execution: replaces this process's image, keeping its process
// id, by the executable at path, started with argv and envp and its x86_64
// slice preferred. Returns only when that failed, with the error number
// (EBADARCH on macOS when Rosetta 2 is not installed).
int reexecuteAsX86_64(const std::string& path, char* const argv[], char* const envp[]);

}  // namespace LibraryArch

#endif
