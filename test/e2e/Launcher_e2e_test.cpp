// Real application bundles started as a user would start them (E2eBundle.h).
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "BinaryArch.h"
#include "BinaryHeaders.h"
#include "E2eBundle.h"
#include "LibraryArch.h"
#include "TestSupport.h"
#include "YlnFixtureRecord.h"

namespace fs = std::filesystem;
using e2e::Bundle;
using e2e::EnvChanges;
using e2e::expectStartedOnce;
using e2e::firstLib;
using e2e::Launch;
using e2e::LauncherE2E;
using e2e::secondLib;
using e2e::simpleArgv;
using e2e::simpleCfg;
using testing_support::copyExecutable;
using testing_support::FixtureCall;
using testing_support::launcherFixedArgs;
using testing_support::makeDirs;
using testing_support::makeSymlink;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::splitLines;
using testing_support::syslogMessages;
using testing_support::writeFile;

namespace {

// One line of diagnostics: a logger record "[LEVEL] file:line: message" or a
// line of the start library "file:line: message".
struct DiagnosticLine {
    bool fromLogger = false;
    std::string level;
    std::string message;
};

// Fails the test for a line in neither form.
std::vector<DiagnosticLine> parseDiagnostics(const std::string& err) {
    static const std::regex loggerForm(R"(\[([A-Z]+)\] [^ :]+\.cpp:[0-9]+: (.*))");
    static const std::regex libraryForm(R"([^ :\[]+\.c:[0-9]+: (.*))");
    std::vector<DiagnosticLine> lines;
    for (const std::string& line : splitLines(err)) {
        std::smatch match;
        if (std::regex_match(line, match, loggerForm)) {
            lines.push_back({true, match[1], match[2]});
        } else if (std::regex_match(line, match, libraryForm)) {
            lines.push_back({false, "", match[1]});
        } else {
            ADD_FAILURE() << "not a diagnostic line: " << line;
        }
    }
    return lines;
}

// Installs the build's component (the whole project for "") into prefix.
ProcessResult install(const std::string& prefix, const std::string& component) {
    ProcessOptions options;
    if (const char* path = std::getenv("PATH")) {
        options.env["PATH"] = path;
    }
    options.timeoutSeconds = 300;
    std::vector<std::string> argv{CMAKE_COMMAND_PATH, "--install", APPLAUNCHER_BINARY_DIR,
                                  "--prefix", prefix};
    if (!component.empty()) {
        argv.insert(argv.end(), {"--component", component});
    }
    return runProcess(argv, options);
}

// The paths of the files under dir, relative to it.
std::set<std::string> filesUnder(const std::string& dir) {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), dir).string());
        }
    }
    return files;
}

// The index of the first line with that origin and message, or -1.
int indexOf(const std::vector<DiagnosticLine>& lines, bool fromLogger, const std::string& message) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].fromLogger == fromLogger && lines[i].message == message) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

TEST_F(LauncherE2E, FullConfigurationGivesTheRuntimeItsWholeCommandLine) {
    const Bundle bundle = makeBundle(
        "; every section, key and macro\n"
        "[Application]\n"
        "app.version=1.0\n"
        "app.runtime=$ROOTDIR/Contents/runtime\n"
        "app.mainyar=$APPDIR/demo.yar\n"
        "app.mainmodule=demo.app/demo.Main\n"
        "app.mainclass=demo.Main\n"
        "app.classpath=$APPDIR/lib/core.yar\n"
        "app.classpath=$BINDIR/../app/lib/extra.yar\n"
        "app.modulepath=$APPDIR/mods\n"
        "app.modulepath=$ROOTDIR/Contents/runtime/mods\n"
        "app.splash=$APPDIR/splash.png\n"
        "app.memory=512m\n"
        "\n"
        "[YelnOptions]\n"
        "yeln-options=-Xmx512m\n"
        "yeln-options=-Ddemo.bindir=$BINDIR\n"
        "yeln-options=-Ddemo.title=Sample Application\n"
        "[AppCDSYelnOptions]\n"
        "yeln-options=-Xshare:auto\n"
        "[AppCDSGenerateCacheYelnOptions]\n"
        "yeln-options=-Xshare:dump\n"
        "[ArgOptions]\n"
        "arguments=--greeting\n"
        "arguments=Hello, World\n"
        "arguments=\n");
    writeFile(bundle.appDir() + "/splash.png", "png");

    const Launch launch = start({bundle.exe()});
    expectStartedOnce(launch, bundle,
                      {
                          "{EXE}",
                          "--module-path",
                          "{APP}/mods",
                          "--module-path",
                          "{ROOT}/Contents/runtime/mods",
                          "-classpath",
                          "{APP}/lib/core.yar:{ROOT}/Contents/MacOS/../app/lib/extra.yar",
                          "-splash:{APP}/splash.png",
                          "-Xmx512m",
                          "-Ddemo.bindir={ROOT}/Contents/MacOS",
                          "-Ddemo.title=Sample Application",
                          "-Dquorvane.app-path={EXE}",
                          "-m",
                          "demo.app/demo.Main",
                          "demo.Main",
                          "-yar",
                          "{APP}/demo.yar",
                          "--greeting",
                          "Hello, World",
                          "",
                      });
    EXPECT_EQ(launch.result.err, "");
    ASSERT_EQ(launch.calls.size(), 1u);
    EXPECT_EQ(launch.calls[0].env.at("DYLD_LIBRARY_PATH"), ":" + bundle.appDir());
    EXPECT_FALSE(launch.calls[0].reentered);
}

TEST_F(LauncherE2E, CommandLineArgumentsReplaceTheConfiguredOnes) {
    static const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> expected;
    } cases[] = {
        {"none", {}, {"--bundle"}},
        {"some, never expanded",
         {"--name", "Demo user", "$APPDIR", ""},
         {"--name", "Demo user", "$APPDIR", ""}},
        {"-psn_ ones dropped",
         {"-psn_0_123", "--x", "-psnx", "-PSN_1"},
         {"--x", "-psnx", "-PSN_1"}},
        {"only a -psn_ one", {"-psn_0_123"}, {"--bundle"}},
    };
    const Bundle bundle = makeBundle(simpleCfg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv{bundle.exe()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Launch launch = start(argv);
        expectStartedOnce(launch, bundle, simpleArgv(c.expected));
        EXPECT_EQ(launch.result.err, "");
    }
}

TEST_F(LauncherE2E, PerUserConfigurationWinsWhenThePackageIsKnown) {
    const std::string userCfg = home + "/Library/Application Support/com.example.demo/Demo.cfg";
    static const struct {
        const char* what;
        std::optional<std::string> packageFile;
        bool userCopy;
        std::optional<std::string> homeValue;  // nullopt: unset; "{HOME}": the test's
        std::string argument;
    } cases[] = {
        {"a user copy", "com.example.demo\n", true, "{HOME}", "{APP}/user"},
        {"no user copy", "com.example.demo\n", false, "{HOME}", "--bundle"},
        {"no package file", std::nullopt, true, "{HOME}", "--bundle"},
        {"an empty package name", "\ncom.example.demo\n", true, "{HOME}", "--bundle"},
        {"HOME empty", "com.example.demo\n", true, "", "--bundle"},
        {"HOME unset", "com.example.demo\n", true, std::nullopt, "--bundle"},
    };
    const Bundle bundle = makeBundle(simpleCfg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(bundle.appDir() + "/.package");
        if (c.packageFile) {
            writeFile(bundle.appDir() + "/.package", *c.packageFile);
        }
        fs::remove_all(home);
        if (c.userCopy) {
            // The user's copy is expanded with the bundle's directories.
            writeFile(userCfg,
                      "[Application]\napp.mainclass=demo.Main\n"
                      "[ArgOptions]\narguments=$APPDIR/user\n");
        }
        EnvChanges env;
        env["HOME"] = c.homeValue ? std::optional<std::string>(c.homeValue->empty() ? "" : home)
                                  : std::nullopt;
        const Launch launch = start({bundle.exe()}, env);
        expectStartedOnce(launch, bundle, simpleArgv({c.argument}));
        EXPECT_EQ(launch.result.err, "");
    }
}

// Only an unset HOME is a failure, and the start goes on without the user's
// directory: the report is one of the diagnostics, never a line of its own.
TEST_F(LauncherE2E, UnsetHomeIsReportedOnlyWithDiagnostics) {
    static const struct {
        const char* what;
        std::optional<std::string> homeValue;
        int reports;
    } cases[] = {
        {"HOME unset", std::nullopt, 1},
        {"HOME empty", "", 0},
    };
    const Bundle bundle = makeBundle(simpleCfg);
    writeFile(bundle.appDir() + "/.package", "com.example.demo\n");
    const std::regex report(R"(\[ERROR\] MacLauncher\.cpp:[0-9]+: Exception with message '.*\(\): )"
                            R"(getenv\(HOME\) failed\. Variable not set' caught)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Launch launch =
            start({bundle.exe()}, {{"HOME", c.homeValue}, {"QUORVANE_DEBUG", "true"}});
        expectStartedOnce(launch, bundle, simpleArgv({"--bundle"}));
        int reports = 0;
        int errors = 0;
        for (const DiagnosticLine& line : parseDiagnostics(launch.result.err)) {
            errors += line.level == "ERROR" ? 1 : 0;
        }
        for (const std::string& line : splitLines(launch.result.err)) {
            reports += std::regex_match(line, report) ? 1 : 0;
        }
        EXPECT_EQ(reports, c.reports) << launch.result.err;
        EXPECT_EQ(errors, c.reports) << launch.result.err;
    }
}

// Without a home directory nothing outside the bundle is searched, not even
// the per-user directory taken relative to the working directory, which holds
// a configuration here.
TEST_F(LauncherE2E, EmptyOrUnsetHomeSearchesNothingOutsideTheBundle) {
    static const struct {
        const char* what;
        std::optional<std::string> homeValue;
    } cases[] = {
        {"HOME empty", ""},
        {"HOME unset", std::nullopt},
    };
    const Bundle bundle = makeBundle(simpleCfg);
    writeFile(bundle.appDir() + "/.package", "com.example.demo\n");
    const std::string workingDir = tmp / "cwd";
    writeFile(workingDir + "/Library/Application Support/com.example.demo/Demo.cfg",
              "[Application]\napp.mainclass=demo.Main\n[ArgOptions]\narguments=--decoy\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Launch launch =
            start({bundle.exe()}, {{"HOME", c.homeValue}, {"QUORVANE_DEBUG", "true"}}, workingDir);
        expectStartedOnce(launch, bundle, simpleArgv({"--bundle"}));
        for (const std::string& line : splitLines(launch.result.err)) {
            EXPECT_EQ(line.find("Check ["), std::string::npos) << line;
        }
    }
}

TEST_F(LauncherE2E, LibrarySearchVariableGetsTheAppDirUnlessItListsIt) {
    static const struct {
        const char* what;
        std::optional<std::string> value;
        std::string seen;
    } cases[] = {
        {"unset", std::nullopt, ":{APP}"},
        {"empty", "", ":{APP}"},
        {"listing it", "/opt/lib:{APP}", "/opt/lib:{APP}"},
        {"listing it with a trailing /", "/opt/lib:{APP}/", "/opt/lib:{APP}/:{APP}"},
        {"listing others", "/opt/lib", "/opt/lib:{APP}"},
    };
    const Bundle bundle = makeBundle(simpleCfg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Launch launch =
            start({bundle.exe()},
                  {{"DYLD_LIBRARY_PATH",
                    c.value ? std::optional<std::string>(bundle.fill(*c.value)) : std::nullopt}});
        expectStartedOnce(launch, bundle, simpleArgv({"--bundle"}));
        ASSERT_EQ(launch.calls.size(), 1u);
        EXPECT_EQ(launch.calls[0].env.at("DYLD_LIBRARY_PATH"), bundle.fill(c.seen));
    }
}

TEST_F(LauncherE2E, RuntimeLibraryIsTheFirstCandidateThatExists) {
    enum Kind { None, Fixture, Garbage };
    static const struct {
        const char* what;
        Kind first;
        Kind second;
        const char* chosen;
    } cases[] = {
        {"the first alone", Fixture, None, "{LIB}"},
        {"the second alone", None, Fixture, "{LIB2}"},
        {"both: the second is not even opened", Fixture, Garbage, "{LIB}"},
    };
    const Bundle bundle = makeBundle(simpleCfg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::pair<Kind, std::string> files[] = {{c.first, bundle.lib(firstLib)},
                                                      {c.second, bundle.lib(secondLib)}};
        for (const auto& file : files) {
            fs::remove(file.second);
            if (file.first == Fixture) {
                copyExecutable(YLN_FIXTURE_LIB, file.second);
            } else if (file.first == Garbage) {
                writeFile(file.second, "not a library\n");
            }
        }
        const Launch launch = start({bundle.exe()}, {{"QUORVANE_DEBUG", "true"}});
        expectStartedOnce(launch, bundle, simpleArgv({"--bundle"}));
        const std::vector<DiagnosticLine> lines = parseDiagnostics(launch.result.err);
        EXPECT_NE(indexOf(lines, false, bundle.fill("yln lib: [" + std::string(c.chosen) + "]")),
                  -1)
            << launch.result.err;
    }
}

TEST_F(LauncherE2E, ConfigurationMayNameARuntimeOutsideTheBundle) {
    const Bundle bundle = makeBundle(
        "[Application]\n"
        "app.runtime=$ROOTDIR/../Shared/runtime\n"
        "app.mainclass=demo.Main\n"
        "[ArgOptions]\n"
        "arguments=--bundle\n");
    fs::remove(bundle.lib());
    const std::string shared = tmp / "Shared/runtime/Contents/Home/lib/libyln.dylib";
    copyExecutable(YLN_FIXTURE_LIB, shared);

    Launch launch = start({bundle.exe()}, {{"QUORVANE_DEBUG", "true"}});
    expectStartedOnce(launch, bundle, simpleArgv({"--bundle"}));
    const std::vector<DiagnosticLine> lines = parseDiagnostics(launch.result.err);
    EXPECT_NE(
        indexOf(lines, false,
                "yln lib: [" + bundle.root + "/../Shared/runtime/Contents/Home/lib/libyln.dylib]"),
        -1)
        << launch.result.err;

    // The bundle's own runtime is no fallback for the one that is named.
    fs::remove(shared);
    copyExecutable(YLN_FIXTURE_LIB, bundle.lib());
    launch = start({bundle.exe()});
    EXPECT_EQ(launch.result.exitStatus, 1);
    EXPECT_EQ(launch.result.err,
              "Failed to find YVM in \"" + bundle.root + "/../Shared/runtime\" directory.\n");
    EXPECT_TRUE(launch.calls.empty());
}

namespace {

// A runtime library of a machine that the launcher does not run as, and the
// words that the failure line names the two with: the launcher's may be any
// of several.
struct OtherMachine {
    std::string library;
    std::string name;
    std::vector<std::string> launcherMachines;
};

// On macOS a PowerPC library, which no Mac loads and Rosetta 2 does not run
// (dyld: "incompatible architecture"), as the launcher runs as arm64, or as
// x86_64 on an Intel Mac or in a test that runs under Rosetta 2. On Linux,
// the other one of x86-64 and AArch64 of this machine's class, which glibc
// refuses with "No such file or directory".
OtherMachine otherMachine() {
    using namespace testing_support;
#if defined(__APPLE__)
    return {machOHeader(18, 0, Bits::b32, Order::Big),
            "ppc",
            {"arm64", "x86_64", "x86_64 under Rosetta 2"}};
#else
    const BinaryArch::Arch own = LibraryArch::running().value();
    const BinaryArch::Arch other{BinaryArch::Format::Elf,
                                 own.type == elfX86_64 ? elfAArch64 : elfX86_64, own.subtype};
    return {
        elfHeader(static_cast<std::uint16_t>(other.type), own.subtype == 2 ? Bits::b64 : Bits::b32),
        BinaryArch::name(other),
        {BinaryArch::name(own)}};
#endif
}

}  // namespace

// One line that names both machines, status 1 and the system-log record; the
// same bundle with a library of this machine starts.
TEST_F(LauncherE2E, RuntimeOfAnotherMachineFailsInOneLineNamingBoth) {
    const Bundle bundle = makeBundle(simpleCfg);
    const OtherMachine other = otherMachine();
    fs::remove(bundle.lib());
    writeFile(bundle.lib(), other.library);

    const Launch launch = start({bundle.exe()});
    EXPECT_EQ(launch.result.exitStatus, 1);
    EXPECT_TRUE(launch.calls.empty());
    const std::string prefix = bundle.fill("dlopen({LIB}) failed. Error: the library holds ") +
                               other.name + " only, and the launcher runs as ";
    std::string line;
    for (const std::string& machine : other.launcherMachines) {
        if (launch.result.err == prefix + machine + "\n") {
            line = prefix + machine;
        }
    }
    EXPECT_FALSE(line.empty()) << launch.result.err;
    EXPECT_EQ(syslogMessages(launch.systemLog), std::vector<std::string>{line});

    fs::remove(bundle.lib());
    copyExecutable(YLN_FIXTURE_LIB, bundle.lib());
    expectStartedOnce(start({bundle.exe()}), bundle, simpleArgv({"--bundle"}));
}

TEST_F(LauncherE2E, EveryFailureIsOneLineAndStatusOne) {
    enum Kind { Fixture, None, Garbage, NoEntry, NullEntry };
    // An entry point of the value 0 is nothing to call; a loader that finds it
    // with an error (dyld may) has it reported as missing.
    const bool nullEntryFound =
        testing_support::loaderFindsSymbol(YLN_FIXTURE_NULL_ENTRY_LIB, "YLN_Launch");
    const struct {
        const char* what;
        std::string relRoot;
        std::optional<std::string> cfg;
        Kind lib;
        EnvChanges env;
        std::string message;
        bool prefixOnly;  // the loader's own explanation follows
        size_t calls;
    } cases[] = {
        {"no configuration",
         "1/Demo.app",
         std::nullopt,
         Fixture,
         {},
         "Error opening \"{CFG}\" file: " + std::string(std::strerror(ENOENT)),
         false,
         0},
        {"a header without its bracket",
         "2/Demo.app",
         "; sample\n\n[Application\n",
         Fixture,
         {},
         "Error parsing [{CFG}] file at 3: Missing ']' character",
         false,
         0},
        {"no library",
         "3/Demo.app",
         simpleCfg,
         None,
         {},
         "Failed to find YVM in \"{RUNTIME}\" directory.",
         false,
         0},
        {"a library that is none",
         "4/Demo.app",
         simpleCfg,
         Garbage,
         {},
         "dlopen({LIB}) failed. Error: ",
         true,
         0},
        {"no entry point",
         "5/Demo.app",
         simpleCfg,
         NoEntry,
         {},
         "dlsym({LIB}, YLN_Launch) failed. Error: ",
         true,
         0},
        {"an entry point at address 0",
         "8/Demo.app",
         simpleCfg,
         NullEntry,
         {},
         nullEntryFound ? "YLN_Launch() function is not available in {LIB}"
                        : "dlsym({LIB}, YLN_Launch) failed. Error: ",
         !nullEntryFound,
         0},
        {"the runtime fails",
         "6/Demo.app",
         simpleCfg,
         Fixture,
         {{"YLN_FIXTURE_STATUS", "3"}},
         "Failed to launch YVM",
         false,
         1},
        {"a bundle inside a directory named $APPDIR",
         "7/$APPDIR/Demo.app",
         "[Application]\napp.mainyar=$APPDIR/demo.yar\n",
         Fixture,
         {},
         "Macro expansion does not end in value \"$APPDIR/demo.yar\"",
         false,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bundle bundle = makeBundle(c.cfg, c.relRoot);
        if (c.lib == None) {
            fs::remove(bundle.lib());
        } else if (c.lib == Garbage) {
            writeFile(bundle.lib(), std::string("\x7f"
                                                "ELF but not really\n"));
        } else if (c.lib == NoEntry) {
            copyExecutable(YLN_FIXTURE_NO_ENTRY_LIB, bundle.lib());
        } else if (c.lib == NullEntry) {
            copyExecutable(YLN_FIXTURE_NULL_ENTRY_LIB, bundle.lib());
        }
        const Launch launch = start({bundle.exe()}, c.env);
        EXPECT_EQ(launch.result.exitStatus, 1);
        EXPECT_EQ(launch.result.out, "");
        const std::vector<std::string> lines = splitLines(launch.result.err);
        ASSERT_EQ(lines.size(), 1u) << launch.result.err;
        EXPECT_EQ(launch.result.err.back(), '\n');
        const std::string expected = bundle.fill(c.message);
        if (c.prefixOnly) {
            EXPECT_EQ(lines[0].substr(0, expected.size()), expected) << lines[0];
            EXPECT_GT(lines[0].size(), expected.size()) << lines[0];
        } else {
            EXPECT_EQ(lines[0], expected);
        }
        EXPECT_EQ(launch.calls.size(), c.calls);
        EXPECT_EQ(syslogMessages(launch.systemLog), std::vector<std::string>{lines[0]});
    }
}

TEST_F(LauncherE2E, DiagnosticsShowTheWholeStart) {
    const Bundle bundle = makeBundle(simpleCfg);
    const Launch launch = start({bundle.exe(), "--first"}, {{"QUORVANE_DEBUG", "true"}});
    expectStartedOnce(launch, bundle, simpleArgv({"--first"}));

    const std::vector<DiagnosticLine> lines = parseDiagnostics(launch.result.err);
    ASSERT_GE(lines.size(), 2u) << launch.result.err;
    for (const DiagnosticLine& line : lines) {
        if (line.fromLogger) {
            EXPECT_EQ(line.level, "TRACE") << line.message;
        }
    }
    EXPECT_EQ(lines.front().message, "Entering launch");
    EXPECT_EQ(lines.back().message.rfind("Exiting launch (entered at ", 0), 0u)
        << lines.back().message;

    const int cfgPath = indexOf(lines, true, bundle.fill("Launcher config file path: \"{CFG}\""));
    const int library = indexOf(lines, true, bundle.fill("YVM library: \"{LIB}\""));
    const int libLine = indexOf(lines, false, bundle.fill("yln lib: [{LIB}]"));
    EXPECT_NE(cfgPath, -1) << launch.result.err;
    EXPECT_LT(cfgPath, library);
    EXPECT_LT(library, libLine);
    const std::vector<std::string> startLines = bundle.fill(std::vector<std::string>{
        "yln arg[0]: [{EXE}]",
        "yln arg[1]: [-Dquorvane.app-path={EXE}]",
        "yln arg[2]: [demo.Main]",
        "yln arg[3]: [--first]",
        "env var[0]: DYLD_LIBRARY_PATH=[:{APP}]",
    });
    int previous = libLine;
    for (const std::string& message : startLines) {
        const int at = indexOf(lines, false, message);
        EXPECT_EQ(at, previous + 1) << message << "\n" << launch.result.err;
        previous = at;
    }
}

TEST_F(LauncherE2E, DiagnosticsOfAFailureEndWithTheReportAndTheMessage) {
    const Bundle bundle = makeBundle(simpleCfg);
    const Launch launch =
        start({bundle.exe()}, {{"QUORVANE_DEBUG", "true"}, {"YLN_FIXTURE_STATUS", "3"}});
    EXPECT_EQ(launch.result.exitStatus, 1);
    const std::vector<std::string> lines = splitLines(launch.result.err);
    ASSERT_GE(lines.size(), 4u) << launch.result.err;
    const size_t n = lines.size();
    EXPECT_TRUE(std::regex_match(lines[n - 3],
                                 std::regex(R"(\[ERROR\] app\.cpp:[0-9]+: Exception with message )"
                                            R"('YvmLauncher\.cpp\([0-9]+\) at launch\(\): )"
                                            R"(Failed to launch YVM' caught)")))
        << lines[n - 3];
    EXPECT_EQ(lines[n - 2], "Failed to launch YVM");
    EXPECT_TRUE(std::regex_match(
        lines[n - 1],
        std::regex(R"(\[TRACE\] app\.cpp:0: Exiting launch \(entered at app\.cpp:[0-9]+\))")))
        << lines[n - 1];
}

namespace {

// Whether the system's log holds back a record of a priority that the
// process's mask leaves out: glibc's does, macOS's unified log takes every
// priority.
#if defined(__APPLE__)
constexpr bool maskHoldsRecordsBack = false;
#else
constexpr bool maskHoldsRecordsBack = true;
#endif

// The calls as "function name=value ...". A mask is shown without the one it
// replaced, which each system reports in a way of its own.
std::vector<std::string> shownCalls(const std::vector<testing_support::SyslogCall>& calls) {
    std::vector<std::string> shown;
    for (const testing_support::SyslogCall& call : calls) {
        std::string text = call.function;
        for (const auto& argument : call.arguments) {
            if (argument.first != "previous") {
                text += " " + argument.first + "=" + argument.second.value_or("(null)");
            }
        }
        shown.push_back(text);
    }
    return shown;
}

// The calls that send line under the launcher's own settings, as shownCalls
// shows them, when they begin at index at of calls of a start with the
// fixture's settings env: a mask of errors, which lets the record through
// whatever mask the runtime left, the log opened under the app's name with
// the process id, the record, the log closed and the mask found put back: the
// runtime's where it set one, else the system's own, as the first call
// reported it.
std::vector<std::string> ownRecordCalls(const std::vector<testing_support::SyslogCall>& calls,
                                        size_t at, const std::string& line, const EnvChanges& env) {
    std::string found = "(none found)";
    if (env.count("YLN_FIXTURE_LOGMASK")) {
        found = env.at("YLN_FIXTURE_LOGMASK").value_or("(unset)");
    } else if (at < calls.size() && calls[at].function == "setlogmask") {
        found = calls[at].arguments.at("previous").value_or("(null)");
    }
    return {
        "setlogmask mask=" + std::to_string(LOG_MASK(LOG_ERR)),
        "openlog facility=" + std::to_string(LOG_USER) +
            " ident=Demo option=" + std::to_string(LOG_PID),
        "syslog format=%s message=" + line + " priority=" + std::to_string(LOG_ERR),
        "closelog",
        "setlogmask mask=" + found,
    };
}

}  // namespace

// A start that fails sends its one line to the system log as one record, under
// the app's name with the process id, whatever the runtime set before it
// returned: its identity, its options, its facility, and a priority mask that
// leaves errors out, which is put back afterwards. One that starts the
// runtime sends nothing at all.
TEST_F(LauncherE2E, FailureLineGoesToTheSystemLogOnce) {
    const std::string longDir = "$ROOTDIR/" + std::string(5000, 'x');
    const struct {
        const char* what;
        std::string relRoot;
        std::optional<std::string> cfg;
        EnvChanges env;
        std::string line;  // empty: the runtime starts
        // What the runtime sent before the launcher, as shownCalls shows it.
        std::vector<std::string> runtimeCalls = {};
    } cases[] = {
        {"no configuration",
         "1/Demo.app",
         std::nullopt,
         {},
         "Error opening \"{CFG}\" file: " + std::string(std::strerror(ENOENT))},
        {"a bundle path with a '%'",
         "2/50%% of %d/Demo.app",
         std::nullopt,
         {},
         "Error opening \"{CFG}\" file: " + std::string(std::strerror(ENOENT))},
        {"a line of several kilobytes",
         "3/Demo.app",
         "[Application]\napp.runtime=" + longDir + "\n",
         {},
         "Failed to find YVM in \"{ROOT}/" + std::string(5000, 'x') + "\" directory."},
        {"diagnostics on",
         "4/Demo.app",
         std::nullopt,
         {{"QUORVANE_DEBUG", "true"}},
         "Error opening \"{CFG}\" file: " + std::string(std::strerror(ENOENT))},
        {"a bundle path with a line feed",
         "5/odd\nname/Demo.app",
         std::nullopt,
         {},
         "Error opening \"{ROOT}/Contents/app/Demo.cfg\" file: " +
             std::string(std::strerror(ENOENT))},
        {"a start", "6/Demo.app", simpleCfg, {{"QUORVANE_DEBUG", "true"}}, ""},
        {"the runtime fails",
         "7/Demo.app",
         simpleCfg,
         {{"YLN_FIXTURE_STATUS", "3"}},
         "Failed to launch YVM"},
        {"the runtime opens the log, then fails",
         "8/Demo.app",
         simpleCfg,
         {{"YLN_FIXTURE_STATUS", "3"}, {"YLN_FIXTURE_OPENLOG", "perror"}},
         "Failed to launch YVM",
         {"openlog facility=" + std::to_string(LOG_LOCAL0) +
          " ident=yln-fixture option=" + std::to_string(LOG_NDELAY | LOG_PERROR)}},
        {"the runtime masks all but informational records, then fails",
         "9/Demo.app",
         simpleCfg,
         {{"YLN_FIXTURE_STATUS", "3"}, {"YLN_FIXTURE_LOGMASK", std::to_string(LOG_MASK(LOG_INFO))}},
         "Failed to launch YVM",
         {"setlogmask mask=" + std::to_string(LOG_MASK(LOG_INFO))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bundle bundle = makeBundle(c.cfg, c.relRoot);
        const Launch launch = start({bundle.exe()}, c.env);
        if (c.line.empty()) {
            EXPECT_EQ(launch.result.exitStatus, 0) << launch.result.err;
            EXPECT_TRUE(launch.systemLog.empty());
            continue;
        }
        const std::string line = [&] {
            std::string text = bundle.fill(c.line);
            for (std::string::size_type at = text.find('\n'); at != std::string::npos;
                 at = text.find('\n', at + 2)) {
                text.replace(at, 1, "\\n");
            }
            return text;
        }();
        EXPECT_EQ(launch.result.exitStatus, 1);
        const std::vector<std::string> lines = splitLines(launch.result.err);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << launch.result.err;
        std::vector<std::string> expected = c.runtimeCalls;
        const std::vector<std::string> own =
            ownRecordCalls(launch.systemLog, c.runtimeCalls.size(), line, c.env);
        expected.insert(expected.end(), own.begin(), own.end());
        EXPECT_EQ(shownCalls(launch.systemLog), expected);
    }
}

// A runtime that opened the system log under an identity in its own image,
// asking for a copy of each record on standard error, and then failed: by the
// time the failure is reported its library is unloaded. The process still
// ends with status 1 and one line, on the system's own log.
TEST_F(LauncherE2E, RuntimeThatOpenedTheSystemLogAndFailedLeavesOneLine) {
    for (const char* openlog : {"1", "perror"}) {
        SCOPED_TRACE(std::string("YLN_FIXTURE_OPENLOG=") + openlog);
        const Bundle bundle = makeBundle(simpleCfg);
        recordSystemLog = false;
        const Launch launch =
            start({bundle.exe()}, {{"YLN_FIXTURE_STATUS", "3"}, {"YLN_FIXTURE_OPENLOG", openlog}});
        EXPECT_EQ(launch.result.exitStatus, 1);
        EXPECT_EQ(launch.result.err, "Failed to launch YVM\n");
        EXPECT_EQ(launch.calls.size(), 1u);
    }
}

// An app that the system opens has process 1 for its parent. Its failure is
// also shown in an alert, which shows nothing on this system: standard error,
// the status and the system-log record stay those of any failure, and a
// start is untouched. The launcher's parent here is a shell that is process 1
// of a PID namespace of the test's own.
TEST_F(LauncherE2E, StartWhoseParentIsTheFirstProcessKeepsWhatItShows) {
    const std::vector<std::string> unshare = {"/usr/bin/unshare", "--map-root-user", "--pid",
                                              "--fork"};
    std::vector<std::string> probe = unshare;
    probe.push_back("/bin/true");
    if (runProcess(probe, ProcessOptions()).exitStatus != 0) {
        GTEST_SKIP() << "this system allows no PID namespace of the test's own";
    }
    // Two commands, so that the shell starts the launcher as its child rather
    // than becoming it.
    std::vector<std::string> runner = unshare;
    runner.insert(runner.end(), {"/bin/sh", "-c", "\"$@\"; exit $?", "sh"});

    const Bundle failing = makeBundle(std::nullopt, "failing/Demo.app");
    const Launch failed = start({failing.exe()}, {}, "", runner);
    const std::string line =
        failing.fill("Error opening \"{CFG}\" file: " + std::string(std::strerror(ENOENT)));
    EXPECT_EQ(failed.result.exitStatus, 1);
    EXPECT_EQ(failed.result.err, line + "\n");
    EXPECT_EQ(failed.result.out, "");
    EXPECT_EQ(syslogMessages(failed.systemLog), std::vector<std::string>{line});

    const Bundle starting = makeBundle(simpleCfg, "starting/Demo.app");
    expectStartedOnce(start({starting.exe()}, {}, "", runner), starting, simpleArgv({"--bundle"}));
}

// While the runtime runs, the process's system-log settings are the runtime's:
// the failure of a second entry of main sends its one record under them,
// without opening or closing the log or changing its mask, whether or not the
// runtime opened it. A mask that leaves errors out then holds that record back
// where the system's log honours it. Once the first entry's runtime has returned, its failure is
// sent under the launcher's own settings again. Both entries fail here, the second inside the
// first.
TEST_F(LauncherE2E, FailureWhileTheRuntimeRunsLeavesItsSystemLogSettings) {
    const std::string line = "Failed to launch YVM";
    const std::string infoOnly = std::to_string(LOG_MASK(LOG_INFO));
    const struct {
        const char* what;
        EnvChanges env;
        // What the runtime sent first, as shownCalls shows it.
        std::vector<std::string> runtimeCalls;
        bool secondEntrySent;
    } cases[] = {
        {"the runtime opens the log",
         {{"YLN_FIXTURE_OPENLOG", "1"}},
         {"openlog facility=" + std::to_string(LOG_LOCAL0) +
          " ident=yln-fixture option=" + std::to_string(LOG_NDELAY)},
         true},
        {"nobody opens the log", {}, {}, true},
        {"the runtime masks all but informational records",
         {{"YLN_FIXTURE_LOGMASK", infoOnly}},
         {"setlogmask mask=" + infoOnly},
         !maskHoldsRecordsBack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bundle bundle = makeBundle(simpleCfg);
        EnvChanges env = c.env;
        env["YLN_FIXTURE_REENTER"] = "1";
        env["YLN_FIXTURE_STATUS"] = "3";
        const Launch launch = start({bundle.exe()}, env);
        EXPECT_EQ(launch.result.exitStatus, 1);
        EXPECT_EQ(splitLines(launch.result.err), std::vector<std::string>(2, line));
        ASSERT_EQ(launch.calls.size(), 2u) << launch.result.err;

        std::vector<std::string> expected = c.runtimeCalls;
        if (c.secondEntrySent) {
            expected.push_back("syslog format=%s message=" + line +
                               " priority=" + std::to_string(LOG_USER | LOG_ERR));
        }
        const std::vector<std::string> own =
            ownRecordCalls(launch.systemLog, expected.size(), line, env);
        expected.insert(expected.end(), own.begin(), own.end());
        EXPECT_EQ(shownCalls(launch.systemLog), expected);
    }
}

// A runtime that asked for LOG_PERROR has the system's log copy each record of
// its settings to standard error, a second entry's failure among them. When
// the runtime then returns the failure too, standard error shows three lines,
// as README says: the second entry's line, the copy of its record, which
// names the runtime's identity before the line (glibc writes just that,
// macOS the time, the host and the process id too), and the first entry's
// line, whose record goes under the launcher's own settings, without a copy.
TEST_F(LauncherE2E, FailingSecondEntryShowsTheRuntimesCopyOfItsRecord) {
    recordSystemLog = false;
    const Bundle bundle = makeBundle(simpleCfg);
    const Launch launch = start({bundle.exe()}, {{"YLN_FIXTURE_REENTER", "1"},
                                                 {"YLN_FIXTURE_STATUS", "3"},
                                                 {"YLN_FIXTURE_OPENLOG", "perror"}});
    EXPECT_EQ(launch.result.exitStatus, 1);
    EXPECT_EQ(launch.calls.size(), 2u);
    const std::string line = "Failed to launch YVM";
    const std::vector<std::string> lines = splitLines(launch.result.err);
    ASSERT_EQ(lines.size(), 3u) << launch.result.err;
    EXPECT_EQ(lines[0], line);
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex("(.* )?yln-fixture(\\[[0-9]+\\])?.*: " + line)))
        << lines[1];
    EXPECT_EQ(lines[2], line);
}

// With the reader of standard error gone, that copy ends nothing either.
TEST_F(LauncherE2E, CopyOfTheRecordToAVanishedStandardErrorEndsNoStart) {
    recordSystemLog = false;
    stderrWithoutReader = true;
    const Bundle bundle = makeBundle(simpleCfg);
    const Launch launch = start({bundle.exe()}, {{"YLN_FIXTURE_REENTER", "1"},
                                                 {"YLN_FIXTURE_STATUS", "3"},
                                                 {"YLN_FIXTURE_OPENLOG", "perror"}});
    EXPECT_EQ(launch.result.signal, 0);
    EXPECT_EQ(launch.result.exitStatus, 1);
    EXPECT_EQ(launch.calls.size(), 2u);
}

// Standard error may be a pipe whose reader has gone (a log collector that
// died). The launcher's writes to it then fail, but never end the process by
// SIGPIPE: a failure still exits 1 with its system-log record, a start with
// diagnostics on still starts the runtime, and the runtime finds SIGPIPE as
// the launcher was started with it, with none of the launcher's pending. The
// same where the kernel's no-SIGPIPE switch cannot be used (before macOS
// 10.14.6), and the signal is ignored for each write instead: the Linux
// stand-in of the kernel's release takes APPLAUNCHER_KERN_OSRELEASE, which a
// Mac's own release leaves unheard.
TEST_F(LauncherE2E, VanishedReaderOfStandardErrorEndsNoStart) {
    const std::string missing =
        "Error opening \"{CFG}\" file: " + std::string(std::strerror(ENOENT));
    const struct {
        const char* what;
        testing_support::PipeSignalStart pipeSignal;
        const char* seen;
    } starts[] = {
        {"SIGPIPE as it comes", {false, false}, "default,unblocked,none"},
        {"SIGPIPE ignored", {true, false}, "ignored,unblocked,none"},
        {"SIGPIPE blocked", {false, true}, "default,blocked,none"},
        {"SIGPIPE ignored and blocked", {true, true}, "ignored,blocked,none"},
    };
    stderrWithoutReader = true;
    int round = 0;
    for (const auto& s : starts) {
        SCOPED_TRACE(s.what);
        pipeSignal = s.pipeSignal;
        for (const std::optional<std::string>& release :
             {std::optional<std::string>(), std::optional<std::string>("17.7.0")}) {
            SCOPED_TRACE("kernel release " + release.value_or("as the system has it"));
            for (const char* debug : {"false", "true"}) {
                SCOPED_TRACE(std::string("QUORVANE_DEBUG=") + debug);
                const Bundle failing =
                    makeBundle(std::nullopt, std::to_string(++round) + "/Demo.app");
                const Launch failed =
                    start({failing.exe()},
                          {{"QUORVANE_DEBUG", debug}, {"APPLAUNCHER_KERN_OSRELEASE", release}});
                EXPECT_EQ(failed.result.signal, 0);
                EXPECT_EQ(failed.result.exitStatus, 1);
                EXPECT_EQ(syslogMessages(failed.systemLog),
                          std::vector<std::string>{failing.fill(missing)});
            }
            const Bundle starting = makeBundle(simpleCfg, std::to_string(++round) + "/Demo.app");
            const Launch started =
                start({starting.exe()},
                      {{"QUORVANE_DEBUG", "true"}, {"APPLAUNCHER_KERN_OSRELEASE", release}});
            EXPECT_EQ(started.result.signal, 0);
            EXPECT_EQ(started.result.exitStatus, 0);
            ASSERT_EQ(started.calls.size(), 1u);
            EXPECT_EQ(started.calls[0].argv, starting.fill(simpleArgv({"--bundle"})));
            EXPECT_EQ(started.calls[0].pipeSignal, s.seen);
        }
    }
}

TEST_F(LauncherE2E, BundleRootComesFromTheResolvedExecutable) {
    const Bundle bundle = makeBundle(simpleCfg, "Apps/Demo.app");
    makeSymlink("../Apps/Demo.app/Contents/MacOS/Demo", tmp / "bin/demo");
    makeSymlink(tmp / "bin/demo", tmp / "links/start");
    static const struct {
        const char* what;
        const char* link;
    } cases[] = {
        {"a relative link", "bin/demo"},
        {"an absolute link to a relative one", "links/start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Launch launch = start({tmp / c.link, "--linked"});
        EXPECT_EQ(launch.result.exitStatus, 0) << launch.result.err;
        EXPECT_EQ(launch.result.err, "");
        ASSERT_EQ(launch.calls.size(), 1u);
        const FixtureCall& call = launch.calls[0];
        // The resolved path may keep a ".." where a relative link was followed.
        ASSERT_EQ(call.argv.size(), 4u);
        EXPECT_TRUE(fs::equivalent(call.argv[0], bundle.exe())) << call.argv[0];
        EXPECT_EQ(call.argv[1], "-Dquorvane.app-path=" + call.argv[0]);
        EXPECT_EQ(call.argv[3], "--linked");
        const std::string appDir = call.env.at("DYLD_LIBRARY_PATH").value_or("").substr(1);
        EXPECT_EQ(appDir, fs::path(call.argv[0]).parent_path().parent_path().string() + "/app");
        EXPECT_TRUE(fs::equivalent(appDir, bundle.appDir())) << appDir;
    }
}

// Going up three directories from a launcher high in the file system reaches
// the root: every path is taken from there, none from the working directory,
// even when it holds a whole bundle. The launcher is put there in a mount
// namespace of the test's own: one of its directories is mounted over a
// directory at the top.
TEST_F(LauncherE2E, LauncherHighInTheFileSystemReadsNothingFromTheWorkingDirectory) {
    const std::vector<std::string> unshare = {"/usr/bin/unshare", "--map-root-user", "--mount"};
    std::vector<std::string> probe = unshare;
    probe.push_back("/bin/true");
    if (runProcess(probe, ProcessOptions()).exitStatus != 0) {
        GTEST_SKIP() << "this system allows no mount namespace of the test's own";
    }
    std::string top;
    for (const char* dir : {"/mnt", "/srv", "/opt", "/media"}) {
        if (fs::is_directory(dir)) {
            top = dir;
            break;
        }
    }
    ASSERT_FALSE(top.empty()) << "no directory at the top to mount over";
    ASSERT_FALSE(fs::exists("/Contents")) << "this machine has a /Contents of its own";

    const Bundle workingDir = makeBundle(simpleCfg, "cwd");
    const Bundle high = makeBundle(std::nullopt, "high");
    static const struct {
        const char* what;
        const char* mounted;  // the directory of the bundle mounted at the top
        const char* exe;      // the launcher's path under it
    } cases[] = {
        {"the launcher in a directory at the top", "Contents/MacOS", "Demo"},
        {"the launcher in MacOS of a directory at the top", "Contents", "MacOS/Demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> runner = unshare;
        runner.insert(runner.end(),
                      {"/bin/sh", "-c", "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                       "sh", high.root + "/" + c.mounted, top});
        const Launch launch = start({top + "/" + c.exe}, {}, workingDir.root, runner);
        EXPECT_EQ(launch.result.exitStatus, 1);
        EXPECT_EQ(launch.result.err, "Error opening \"/Contents/app/Demo.cfg\" file: " +
                                         std::string(std::strerror(ENOENT)) + "\n");
        EXPECT_TRUE(launch.calls.empty());
    }
}

TEST_F(LauncherE2E, RelativeProgramPathCountsFromTheWorkingDirectory) {
    const Bundle bundle = makeBundle(simpleCfg, "Apps/Demo.app");
    makeDirs(tmp / "elsewhere");
    const Launch launch = start({"Demo.app/Contents/MacOS/Demo"}, {}, tmp / "Apps");
    EXPECT_EQ(launch.result.exitStatus, 0) << launch.result.err;
    EXPECT_EQ(launch.result.err, "");
    ASSERT_EQ(launch.calls.size(), 1u);
    ASSERT_FALSE(launch.calls[0].argv.empty());
    EXPECT_TRUE(fs::equivalent(launch.calls[0].argv[0], bundle.exe())) << launch.calls[0].argv[0];
    EXPECT_EQ(launch.calls[0].argv[0].front(), '/');

    // A relative path may climb out of the working directory.
    const Launch climbing = start({"../Apps/Demo.app/Contents/MacOS/Demo"}, {}, tmp / "elsewhere");
    EXPECT_EQ(climbing.result.exitStatus, 0) << climbing.result.err;
    ASSERT_EQ(climbing.calls.size(), 1u);
    EXPECT_TRUE(fs::equivalent(climbing.calls[0].argv[0], bundle.exe()))
        << climbing.calls[0].argv[0];
}

TEST_F(LauncherE2E, SecondEntryOfMainLaunchesTheSameDescription) {
    const Bundle bundle = makeBundle(simpleCfg);
    const Launch launch = start({bundle.exe(), "--first"}, {{"YLN_FIXTURE_REENTER", "1"}});
    EXPECT_EQ(launch.result.exitStatus, 0) << launch.result.err;
    EXPECT_EQ(launch.result.err, "");
    EXPECT_EQ(launch.result.out, "");
    ASSERT_EQ(launch.calls.size(), 2u) << launch.result.err;
    const FixtureCall& first = launch.calls[0];
    const FixtureCall& second = launch.calls[1];
    EXPECT_EQ(first.argv, bundle.fill(simpleArgv({"--first"})));
    // The second entry's own "second-entry -x" plays no part.
    EXPECT_EQ(second.argv, first.argv);
    EXPECT_EQ(second.argc, first.argc);
    EXPECT_TRUE(second.argvTerminated);
    EXPECT_EQ(second.fixed, launcherFixedArgs);
    EXPECT_EQ(second.env, first.env);
    EXPECT_TRUE(first.reentered);
    EXPECT_EQ(first.reentryStatus, std::optional<int>(0));
    EXPECT_EQ(first.reentryError, std::nullopt);
    EXPECT_FALSE(second.reentered);
}

// The runtime switches the diagnostics on before it enters main again: the
// second entry shows its whole run, and the first entry, silent so far, shows
// its exit as the switch now asks.
TEST_F(LauncherE2E, SecondEntryWithDiagnosticsOnShowsBothExits) {
    const Bundle bundle = makeBundle(simpleCfg);
    const Launch launch = start(
        {bundle.exe()},
        {{"YLN_FIXTURE_REENTER", "1"}, {"YLN_FIXTURE_REENTER_SETENV", "QUORVANE_DEBUG=true"}});
    EXPECT_EQ(launch.result.exitStatus, 0) << launch.result.err;
    ASSERT_EQ(launch.calls.size(), 2u) << launch.result.err;

    const std::vector<DiagnosticLine> lines = parseDiagnostics(launch.result.err);
    ASSERT_GE(lines.size(), 3u) << launch.result.err;
    EXPECT_EQ(lines.front().message, "Entering launch");
    const std::regex exit(R"(Exiting launch \(entered at app\.cpp:[0-9]+\))");
    const size_t n = lines.size();
    EXPECT_TRUE(std::regex_match(lines[n - 2].message, exit)) << launch.result.err;
    EXPECT_TRUE(std::regex_match(lines[n - 1].message, exit)) << launch.result.err;
}

TEST_F(LauncherE2E, EachInstallComponentHoldsItsOwnFiles) {
    const std::string launcher = std::string(APPLAUNCHER_INSTALL_BINDIR) + "/applauncher";
    // The sample runtime library, alone and in bundle form.
    const std::string samples = std::string(APPLAUNCHER_INSTALL_LIBDIR) + "/applauncher/";
    const std::set<std::string> sampleRuntime{
        samples + "libyln.dylib",
        samples + "sample-runtime/Contents/Home/lib/libyln.dylib",
    };
    const std::string kit = std::string(APPLAUNCHER_INSTALL_DATADIR) + "/applauncher/";
    const std::string config = std::string(APPLAUNCHER_INSTALL_LIBDIR) + "/cmake/applauncher/";
    const std::set<std::string> packaging{
        kit + "Entitlements.plist",
        kit + "MinimalEntitlements.plist",
        kit + "Info.plist.in",
        kit + "sign-bundle",
        kit + "check-info-plist",
        kit + "assemble-bundle",
        kit + "example/CMakeLists.txt",
        kit + "example/Hello.cfg",
        kit + "example/hello.yar",
        kit + "example/notarize",
        std::string(APPLAUNCHER_INSTALL_INCLUDEDIR) + "/applauncher/YlnLaunch.h",
        config + "applauncherConfig.cmake",
        config + "applauncherConfigVersion.cmake",
        config + "applauncherBundle.cmake",
    };
    std::set<std::string> all{launcher};
    all.insert(sampleRuntime.begin(), sampleRuntime.end());
    all.insert(packaging.begin(), packaging.end());
    const struct {
        const char* component;
        std::set<std::string> files;
    } cases[] = {
        {"launcher", {launcher}},
        {"sample_runtime", sampleRuntime},
        {"packaging", packaging},
        {"", all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.component ? c.component : "the whole project");
        const std::string prefix = tmp / ("prefix-" + std::string(c.component));
        const ProcessResult result = install(prefix, c.component);
        ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
        EXPECT_EQ(filesUnder(prefix), c.files);
    }
}

TEST_F(LauncherE2E, InstalledLauncherLandsInBinAndStarts) {
    // The prefix is made the Contents directory of a bundle, so the installed
    // file can start from where it was put: bin plays the part of MacOS.
    const std::string prefix = tmp / "Installed.app/Contents";
    const ProcessResult result = install(prefix, "launcher");
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;

    const std::string installed = prefix + "/" APPLAUNCHER_INSTALL_BINDIR "/applauncher";
    ASSERT_TRUE(fs::is_regular_file(installed)) << result.out;
    EXPECT_EQ(access(installed.c_str(), X_OK), 0);

    const Bundle bundle{tmp / "Installed.app", "applauncher"};
    writeFile(bundle.cfg(), simpleCfg);
    copyExecutable(YLN_FIXTURE_LIB, bundle.lib());
    ASSERT_EQ(installed, prefix + "/bin/" + bundle.name);
    const Launch launch = start({installed});
    EXPECT_EQ(launch.result.exitStatus, 0) << launch.result.err;
    ASSERT_EQ(launch.calls.size(), 1u);
    EXPECT_EQ(launch.calls[0].argv,
              std::vector<std::string>(
                  {installed, "-Dquorvane.app-path=" + installed, "demo.Main", "--bundle"}));
}
