#ifndef APPLAUNCHER_SYSINFO_H
#define APPLAUNCHER_SYSINFO_H

#include <new>
#include <string>
#include <vector>

#include "tstrings.h"

// What the launcher knows of its own process.
namespace SysInfo {

// The process's command line, stored by main's first entry; zero until then.
extern int argc;
extern char** argv;

enum CommandArgProgramNameMode {
    IncludeProgramName = 0,
    ExcludeProgramName = 1,
};

// The last component of the name the process was started by: the app's name
// when it was opened from its bundle; "applauncher" when argv[0] is missing
// or empty. Never throws.
const char* getProcessName() noexcept;

// The arguments from argv[0] (or argv[1] for ExcludeProgramName), leaving out
// every argument that begins with "-psn_".
tstrings::string_array getCommandArgs(CommandArgProgramNameMode mode = ExcludeProgramName);

// The absolute path of the running executable with its chain of symbolic links
// followed to the final file. Throws QvError when the system cannot tell.
std::string getProcessModulePath();

// path (a zero-terminated buffer) with its chain of symbolic links followed to
// the final file; each relative link content is resolved against the directory
// of the link that holds it, directories above are kept as they are. Throws
// QvError on a failed lstat or readlink and on a link loop.
std::string getRealPath(const std::vector<char>& path);

// The variable's value; throws QvError "getenv(<name>) failed. Variable not
// set" when it is not set.
std::string getEnvVariable(const std::string& name);

// The variable's value, or defValue when it is not set. Never throws.
std::string getEnvVariable(const std::nothrow_t&, const std::string& name,
                           const std::string& defValue);

}  // namespace SysInfo

#endif
