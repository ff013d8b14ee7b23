#ifndef APPLAUNCHER_E2E_BUNDLE_H
#define APPLAUNCHER_E2E_BUNDLE_H

// Application bundles assembled in a test's directory around the built
// launcher and the stand-in runtime library, and started as real processes.
// Set APPLAUNCHER_E2E_WRAPPER to a checker's command line (for example
// "valgrind --error-exitcode=99 -q") to run every launcher under it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SyslogRecord.h"
#include "TestSupport.h"
#include "YlnFixtureRecord.h"

namespace e2e {

// The two candidates of the runtime's launcher library, relative to the root.
extern const char* const firstLib;
extern const char* const secondLib;

// A configuration that starts demo.Main with the one argument "--bundle".
extern const char* const simpleCfg;

// The runtime's command line for simpleCfg with the given application
// arguments; {EXE} stands for the launcher's path.
std::vector<std::string> simpleArgv(const std::vector<std::string>& arguments);

// The words of APPLAUNCHER_E2E_WRAPPER, its program looked up in PATH; empty
// when it is not set.
std::vector<std::string> wrapper();

// An application bundle in a test's directory.
struct Bundle {
    std::string root;
    std::string name;

    std::string exe() const { return root + "/Contents/MacOS/" + name; }
    std::string appDir() const { return root + "/Contents/app"; }
    std::string cfg() const { return appDir() + "/" + name + ".cfg"; }
    std::string runtimeDir() const { return root + "/Contents/runtime"; }
    std::string lib(const char* candidate = firstLib) const { return root + "/" + candidate; }

    // {ROOT}, {APP}, {EXE}, {CFG}, {RUNTIME}, {LIB} and {LIB2} in text
    // replaced by this bundle's paths.
    std::string fill(std::string text) const;
    std::vector<std::string> fill(const std::vector<std::string>& texts) const;
};

struct Launch {
    testing_support::ProcessResult result;
    std::vector<testing_support::FixtureCall> calls;
    // What the launcher sent to the system log; empty when the start did
    // not record it.
    std::vector<testing_support::SyslogCall> systemLog;
};

// Changes to the base environment of a start; nullopt removes a variable.
typedef std::map<std::string, std::optional<std::string>> EnvChanges;

// Status 0, nothing on standard output or in the system log, and one call of
// the runtime with argv (filled with the bundle's paths) and the launcher's
// fixed arguments.
void expectStartedOnce(const Launch& launch, const Bundle& bundle,
                       const std::vector<std::string>& argv);

class LauncherE2E : public ::testing::Test {
protected:
    // The launcher as <name> in <tmp>/<relRoot>/Contents/MacOS, the
    // configuration (none for nullopt) and the fixture as the first library
    // candidate.
    Bundle makeBundle(const std::optional<std::string>& cfg,
                      const std::string& relRoot = "Demo.app",
                      const std::string& name = "Demo") const;

    // Starts argv (a launcher and its arguments) in the base environment (HOME,
    // the fixture's settings, the sanitizers' options) with changes applied,
    // and reads the fixture's record. runner, when given, is a command that
    // ends by running the words after it; it comes before the checker of
    // APPLAUNCHER_E2E_WRAPPER, so that the checker runs the launcher itself.
    // A start that outlives timeoutSeconds is killed and fails the test, as
    // does one ended by a signal.
    Launch start(const std::vector<std::string>& argv, const EnvChanges& changes = {},
                 const std::string& workingDir = "",
                 const std::vector<std::string>& runner = {}) const;

    // Whether the starts record what is sent to the system log
    // (test/fixtures/SyslogRecorder.h) rather than send it to the system's,
    // which a test of what the system's log does (LOG_PERROR's copy on
    // standard error) turns off. A Mac drops the recorder when a program that
    // System Integrity Protection guards (/bin/sh, /usr/bin/env) comes
    // before the launcher: a runner of such starts must not be one.
    bool recordSystemLog = true;

    // How the starts find standard error and SIGPIPE (TestSupport.h).
    bool stderrWithoutReader = false;
    testing_support::PipeSignalStart pipeSignal;

    testing_support::TempDir tmp;
    const std::string record = tmp / "record";
    const std::string systemLogRecord = tmp / "syslog";
    const std::string home = tmp / "home";
    int timeoutSeconds = 120;
};

}  // namespace e2e

#endif
