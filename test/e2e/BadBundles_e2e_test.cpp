// Hostile bundles, of the kinds fuzzing the readers finds and of kinds made by
// hand, started as a user starts them: each must end with status 0 or 1, at
// most one line on standard error and no signal, well within a hang guard.
// Each is started twice, the second time with its diagnostics on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "E2eBundle.h"
#include "TestSupport.h"
#include "YlnFixtureRecord.h"

namespace fs = std::filesystem;
using e2e::Bundle;
using e2e::EnvChanges;
using e2e::Launch;
using e2e::LauncherE2E;
using e2e::simpleArgv;
using e2e::simpleCfg;
using testing_support::copyExecutable;
using testing_support::FixtureCall;
using testing_support::launcherFixedArgs;
using testing_support::makeDirs;
using testing_support::makeFifo;
using testing_support::makeSocket;
using testing_support::makeSymlink;
using testing_support::repeated;
using testing_support::splitLines;
using testing_support::writeFile;

namespace {

typedef std::vector<std::string> Strings;

const std::string packageName = "com.example.demo";

// A configuration that starts demo.Main with one argument.
std::string cfgWithArgument(const std::string& argument) {
    return "[Application]\napp.mainclass=demo.Main\n[ArgOptions]\narguments=" + argument + "\n";
}

std::string userDir(const std::string& home) {
    return home + "/Library/Application Support/" + packageName;
}

// Deterministic bytes that favour what a line reader trips over: NUL, 0xFF,
// CR, line feeds, lone '[' lines, separators, escapes and macro names. The
// engine's raw output is specified by the standard, so every standard library
// makes the same bytes.
std::string garbage(std::uint32_t seed, size_t size) {
    static const std::string special[] = {
        std::string(1, '\0'),
        "\xff",
        "\r",
        "\n",
        "\r\n",
        "\n[\n",
        "\n[",
        "]",
        "=",
        "\\=",
        ";",
        "$APPDIR",
    };
    const size_t specials = sizeof special / sizeof special[0];
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        const std::mt19937::result_type n = random();
        if (n % 3 == 0) {
            text += special[(n / 3) % specials];
        } else {
            text += static_cast<char>(n >> 24);
        }
    }
    return text;
}

// text with a ']' added to each header line that has none, so that it reads
// without an error.
std::string closeHeaders(const std::string& text) {
    std::string result;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line[0] == '[' && line.find(']') == std::string::npos) {
            line += ']';
        }
        result += line;
        if (end < text.size()) {
            result += '\n';
        }
        start = end + 1;
    }
    return result;
}

size_t countLines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The numbers from 0 to count - 1 as text, each with prefix and suffix.
Strings numbered(size_t count, const std::string& prefix = "", const std::string& suffix = "") {
    Strings result;
    result.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        result.push_back(prefix + std::to_string(i) + suffix);
    }
    return result;
}

// Failure output that cannot flood the log with a huge value.
std::string shown(const std::string& text) {
    const size_t limit = 2000;
    return text.size() <= limit
               ? text
               : text.substr(0, limit) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string systemText(int error) {
    return std::strerror(error);
}

// What the launcher promises for a message whose path holds a line feed.
std::string asOneLine(std::string message) {
    for (size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 2)) {
        message.replace(at, 1, "\\n");
    }
    return message;
}

// Whether the file system under dir takes name for a file of its own. APFS
// takes only UTF-8 names (EILSEQ for any other); Linux's file systems take any
// bytes but '/' and NUL.
bool fileSystemTakesName(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    if (mkdir(path.c_str(), 0700) != 0) {
        EXPECT_EQ(errno, EILSEQ) << shown(path) << ": " << std::strerror(errno);
        return false;
    }
    rmdir(path.c_str());
    return true;
}

void expectSameArgv(const Strings& actual, const Strings& expected) {
    EXPECT_EQ(actual.size(), expected.size());
    const size_t n = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < n; ++i) {
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "argv[" << i << "] is\n  " << shown(actual[i]) << "\nnot\n  "
                          << shown(expected[i]);
            return;
        }
    }
}

// How a case's start is made, once its bundle is in place.
struct Start {
    Strings args;
    EnvChanges env;
};

// Turns a bundle holding simpleCfg into the hostile one; home is the
// directory that HOME names unless the case changes it, and exists empty.
typedef std::function<Start(const Bundle& bundle, const std::string& home)> MakeBundle;

struct Expected {
    int status;
    std::string message;                         // status 1: the line, {ROOT} and the like filled
    bool prefixOnly;                             // status 1: the loader's own explanation follows
    std::function<Strings(const Bundle&)> argv;  // status 0: the runtime's command line
};

Expected fails(const std::string& message) {
    return {1, message, false, nullptr};
}

Expected failsFromTheLoader(const std::string& prefix) {
    return {1, prefix, true, nullptr};
}

Expected startsWithArgv(std::function<Strings(const Bundle&)> argv) {
    return {0, "", false, std::move(argv)};
}

// The start of demo.Main with these application arguments ({EXE} and the
// like filled).
Expected starts(const Strings& arguments) {
    return startsWithArgv([arguments](const Bundle& b) { return b.fill(simpleArgv(arguments)); });
}

struct Case {
    std::string what;
    std::string dir;  // the bundle, relative to the case's own directory
    MakeBundle make;
    Expected expected;
};

MakeBundle withCfg(const std::string& cfg, const Strings& args = {}) {
    return [cfg, args](const Bundle& b, const std::string&) {
        writeFile(b.cfg(), cfg);
        return Start{args, {}};
    };
}

class BadBundlesE2E : public LauncherE2E {
protected:
    BadBundlesE2E() {
        // Only a hang guard, far above what any start takes.
        timeoutSeconds = 20;
    }

    void expectContained(const std::vector<Case>& cases) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.what);
            fs::remove_all(home);
            makeDirs(home);
            const Bundle bundle = makeBundle(simpleCfg, std::to_string(i) + "/" + c.dir);
            const Start how = c.make(bundle, home);
            Strings argv{bundle.exe()};
            argv.insert(argv.end(), how.args.begin(), how.args.end());
            for (const bool debug : {false, true}) {
                SCOPED_TRACE(debug ? "with QUORVANE_DEBUG=true" : "without diagnostics");
                EnvChanges env = how.env;
                if (debug) {
                    env["QUORVANE_DEBUG"] = "true";
                }
                // Nothing under the working directory may stand in for a part
                // of the bundle.
                const Launch launch = start(argv, env, tmp.path());
                expectOutcome(c.expected, bundle, launch, debug);
            }
        }
    }

private:
    static void expectOutcome(const Expected& expected, const Bundle& bundle, const Launch& launch,
                              bool debug) {
        const std::string& err = launch.result.err;
        EXPECT_EQ(launch.result.exitStatus, expected.status) << shown(err);
        EXPECT_EQ(launch.result.out, "");
        const Strings lines = splitLines(err);
        const Strings logged = testing_support::syslogMessages(launch.systemLog);
        if (expected.status == 0) {
            EXPECT_TRUE(logged.empty());
            if (!debug) {
                EXPECT_EQ(err, "");
            }
            ASSERT_EQ(launch.calls.size(), 1u) << shown(err);
            const FixtureCall& call = launch.calls[0];
            const Strings argv = expected.argv(bundle);
            expectSameArgv(call.argv, argv);
            EXPECT_EQ(call.argc, static_cast<int>(argv.size()));
            EXPECT_TRUE(call.argvTerminated);
            EXPECT_EQ(call.fixed, launcherFixedArgs);
            return;
        }

        EXPECT_TRUE(launch.calls.empty());
        const std::string message = asOneLine(bundle.fill(expected.message));
        const auto isMessage = [&](const std::string& line) {
            return expected.prefixOnly ? line.size() > message.size() &&
                                             line.compare(0, message.size(), message) == 0
                                       : line == message;
        };
        // The message line, and nothing else, also goes to the system log.
        ASSERT_EQ(logged.size(), 1u) << shown(err);
        EXPECT_TRUE(isMessage(logged[0])) << shown(logged[0]);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), logged[0]), 1) << shown(err);
        if (debug) {
            // The diagnostics come around the message line.
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), isMessage)) << shown(err);
            return;
        }
        ASSERT_EQ(lines.size(), 1u) << shown(err);
        EXPECT_EQ(err.back(), '\n');
        EXPECT_TRUE(isMessage(lines[0]))
            << lines[0] << "\nexpected" << (expected.prefixOnly ? " to begin with" : "") << "\n"
            << message;
    }
};

}  // namespace

TEST_F(BadBundlesE2E, ConfigurationsThatAreNoTextFilesStartOrFailInOneLine) {
    const std::string head = "[Application]\napp.mainclass=demo.Main\n";
    const std::string closed = closeHeaders(garbage(1, 64 * 1024));
    const std::string beforeBadHeader = head + closed + "\n";
    // A bundle whose configuration make puts anew in place.
    const auto replaceCfg = [](const std::function<void(const std::string&)>& make) {
        return [make](const Bundle& b, const std::string&) {
            fs::remove(b.cfg());
            make(b.cfg());
            return Start{};
        };
    };
    const std::vector<Case> cases = {
        {"binary bytes between the sections", "Demo.app",
         withCfg(head + closed + "\n[ArgOptions]\narguments=after the bytes\n"),
         starts({"after the bytes"})},
        {"binary bytes up to a lone '['", "Demo.app",
         withCfg(beforeBadHeader + "[\n" + garbage(2, 64 * 1024)),
         fails("Error parsing [{CFG}] file at " + std::to_string(countLines(beforeBadHeader) + 1) +
               ": Missing ']' character")},
        {"the configuration is a directory", "Demo.app", replaceCfg(makeDirs),
         fails("Failed to read \"{CFG}\" file up to the end: " + systemText(EISDIR))},
        {"the configuration is a link to itself", "Demo.app",
         replaceCfg([](const std::string& cfg) { makeSymlink("Demo.cfg", cfg); }),
         fails("Error opening \"{CFG}\" file: " + systemText(ELOOP))},
        {"the configuration is a dangling link", "Demo.app",
         replaceCfg([](const std::string& cfg) { makeSymlink("Missing.cfg", cfg); }),
         fails("Error opening \"{CFG}\" file: " + systemText(ENOENT))},
        // A writer could come a moment later, with the configuration the
        // runtime would have started without.
        {"the configuration is a FIFO", "Demo.app", replaceCfg(makeFifo),
         fails("Error opening \"{CFG}\" file: not a regular file but a FIFO")},
        {"the configuration is a socket", "Demo.app", replaceCfg(makeSocket),
         fails("Error opening \"{CFG}\" file: not a regular file but a socket")},
        {"the configuration is a link to /dev/zero", "Demo.app",
         replaceCfg([](const std::string& cfg) { makeSymlink("/dev/zero", cfg); }),
         fails("Error opening \"{CFG}\" file: not a regular file but a character device")},
    };
    expectContained(cases);
}

// A package file that could hold the start for ever, or read without end,
// is refused.
TEST_F(BadBundlesE2E, PackageFilesThatAreNoTextFilesFailInOneLine) {
    const auto packageFile = [](const std::function<void(const std::string&)>& make) {
        return [make](const Bundle& b, const std::string& home) {
            make(b.appDir() + "/.package");
            writeFile(userDir(home) + "/Demo.cfg", cfgWithArgument("from the user's copy"));
            return Start{};
        };
    };
    const std::vector<Case> cases = {
        {".package is a FIFO", "Demo.app", packageFile(makeFifo),
         fails("Error opening \"{APP}/.package\" file: not a regular file but a FIFO")},
        {".package is a link to /dev/zero", "Demo.app",
         packageFile([](const std::string& path) { makeSymlink("/dev/zero", path); }),
         fails("Error opening \"{APP}/.package\" file: not a regular file but a character "
               "device")},
    };
    expectContained(cases);
}

// The package name only chooses where a user's copy of the configuration may
// be; a name that leads nowhere falls back to the bundle's own.
TEST_F(BadBundlesE2E, PackageFilesAndHomesThatLeadNowhereFallBackToTheBundle) {
    const std::string nameLine = packageName + std::string(1, '\0') + [] {
        std::string bytes = garbage(3, 4096);
        bytes.erase(std::remove(bytes.begin(), bytes.end(), '\n'), bytes.end());
        return bytes;
    }();
    const std::vector<Case> cases = {
        {".package is a directory", "Demo.app",
         [](const Bundle& b, const std::string& home) {
             makeDirs(b.appDir() + "/.package");
             writeFile(userDir(home) + "/Demo.cfg", cfgWithArgument("from the user's copy"));
             return Start{};
         },
         starts({"--bundle"})},
        // stat() of the name would stop at its NUL byte, where a file lies.
        {".package holds binary bytes", "Demo.app",
         [nameLine](const Bundle& b, const std::string& home) {
             writeFile(b.appDir() + "/.package", nameLine + "\n" + garbage(4, 4096));
             writeFile(userDir(home), cfgWithArgument("from where the name stops"));
             return Start{};
         },
         starts({"--bundle"})},
        // The name is taken as written, also when it climbs out.
        {".package names ../..", "Demo.app",
         [](const Bundle& b, const std::string& home) {
             writeFile(b.appDir() + "/.package", "../..\n");
             makeDirs(home + "/Library/Application Support");
             writeFile(home + "/Demo.cfg", cfgWithArgument("from the home directory"));
             return Start{};
         },
         starts({"from the home directory"})},
        {"HOME with a trailing slash", "Demo.app",
         [](const Bundle& b, const std::string& home) {
             writeFile(b.appDir() + "/.package", packageName + "\n");
             writeFile(userDir(home) + "/Demo.cfg", cfgWithArgument("from the user's copy"));
             return Start{{}, {{"HOME", home + "/"}}};
         },
         starts({"from the user's copy"})},
        {"HOME names no directory", "Demo.app",
         [](const Bundle& b, const std::string& home) {
             writeFile(b.appDir() + "/.package", packageName + "\n");
             writeFile(userDir(home) + "/Demo.cfg", cfgWithArgument("from the user's copy"));
             return Start{{}, {{"HOME", home + "/missing"}}};
         },
         starts({"--bundle"})},
    };
    expectContained(cases);
}

TEST_F(BadBundlesE2E, RuntimesThatAreNoneFailInOneLine) {
    const auto replaceLibrary = [](const std::function<void(const std::string&)>& make) {
        return [make](const Bundle& b, const std::string&) {
            fs::remove(b.lib());
            make(b.lib());
            // Only the first candidate that exists is ever tried.
            copyExecutable(YLN_FIXTURE_LIB, b.lib(e2e::secondLib));
            return Start{};
        };
    };
    const std::vector<Case> cases = {
        {"app.runtime names a file", "Demo.app",
         [](const Bundle& b, const std::string&) {
             writeFile(b.cfg(), "[Application]\napp.runtime=$ROOTDIR/runtime-file\n");
             writeFile(b.root + "/runtime-file", "not a directory\n");
             return Start{};
         },
         fails("Failed to find YVM in \"{ROOT}/runtime-file\" directory.")},
        {"the bundle's runtime directory is a file", "Demo.app",
         [](const Bundle& b, const std::string&) {
             fs::remove_all(b.runtimeDir());
             writeFile(b.runtimeDir(), "not a directory\n");
             return Start{};
         },
         fails("Failed to find YVM in \"{RUNTIME}\" directory.")},
        {"app.runtime names nothing", "Demo.app",
         withCfg("[Application]\napp.runtime=$ROOTDIR/missing\n"),
         fails("Failed to find YVM in \"{ROOT}/missing\" directory.")},
        // The candidates become relative paths, which the working directory
        // does not hold.
        {"app.runtime is empty", "Demo.app", withCfg("[Application]\napp.runtime=\n"),
         fails("Failed to find YVM in \"\" directory.")},
        {"libyln.dylib is a directory", "Demo.app",
         replaceLibrary([](const std::string& lib) { makeDirs(lib); }),
         failsFromTheLoader("dlopen({LIB}) failed. Error: ")},
        {"libyln.dylib is empty", "Demo.app",
         replaceLibrary([](const std::string& lib) { writeFile(lib, ""); }),
         failsFromTheLoader("dlopen({LIB}) failed. Error: ")},
        {"libyln.dylib is a FIFO", "Demo.app", replaceLibrary(makeFifo),
         fails("dlopen({LIB}) failed. Error: not a library but a FIFO")},
        {"libyln.dylib is a socket", "Demo.app", replaceLibrary(makeSocket),
         fails("dlopen({LIB}) failed. Error: not a library but a socket")},
        {"libyln.dylib is a link to /dev/zero", "Demo.app",
         replaceLibrary([](const std::string& lib) { makeSymlink("/dev/zero", lib); }),
         fails("dlopen({LIB}) failed. Error: not a library but a character device")},
        {"libyln.dylib is a text file", "Demo.app",
         replaceLibrary([](const std::string& lib) { writeFile(lib, "#!/bin/sh\nexit 0\n"); }),
         failsFromTheLoader("dlopen({LIB}) failed. Error: ")},
    };
    expectContained(cases);
}

// A directory named like a macro makes every value that names a macro expand
// without end; the same bundle without macros starts. Values of many macros
// expand in full.
TEST_F(BadBundlesE2E, MacroLoopsFailInOneLineAndLongChainsExpand) {
    const std::string chain = "$APPDIR$BINDIR$ROOTDIR$APP$ROOTDIRDIR$$BINDIR;";
    const std::vector<Case> cases = {
        {"a bundle under $ROOTDIR, a value of $BINDIR", "$ROOTDIR/Demo.app",
         withCfg(cfgWithArgument("$BINDIR/x")),
         fails("Macro expansion does not end in value \"$BINDIR/x\"")},
        {"a bundle under $BINDIR, a value of $APPDIR", "$BINDIR/Demo.app",
         withCfg(cfgWithArgument("$APPDIR/x")),
         fails("Macro expansion does not end in value \"$APPDIR/x\"")},
        {"a bundle under $APPDIR, a value of $ROOTDIR", "$APPDIR/Demo.app",
         withCfg("[Application]\napp.runtime=$ROOTDIR/Contents/runtime\n"),
         fails("Macro expansion does not end in value \"$ROOTDIR/Contents/runtime\"")},
        {"a bundle under $APPDIR without macros", "$APPDIR/Demo.app", withCfg(simpleCfg),
         starts({"--bundle"})},
        // Each pass forms the next "$ROOTDIR" from the root's end and one R.
        {"a bundle at $ROOTDI, a value of $ROOTDIR and seven R", "x/$ROOTDI",
         withCfg(cfgWithArgument("$ROOTDIR" + std::string(7, 'R'))),
         startsWithArgv([](const Bundle& b) {
             const std::string above = b.root.substr(0, b.root.size() - 7);
             return b.fill(simpleArgv({repeated(above, 8) + "$ROOTDI"}));
         })},
        {"a value of 10,000 chained macros", "Demo.app",
         withCfg(cfgWithArgument(repeated(chain, 10000))), startsWithArgv([](const Bundle& b) {
             // "$APP" and "DIR" around a replacement form no name.
             Strings argv = b.fill(simpleArgv({}));
             argv.push_back(repeated(
                 b.fill("{APP}{ROOT}/Contents/MacOS{ROOT}$APP{ROOT}DIR${ROOT}/Contents/MacOS;"),
                 10000));
             return argv;
         })},
    };
    expectContained(cases);
}

// Arguments reach the runtime byte for byte, whatever they hold; so does a
// bundle path, and a message that names it stays one line.
TEST_F(BadBundlesE2E, OddBytesReachTheRuntimeExactly) {
    const Strings oddArgs = {"two\nlines", "\xff\xfe not UTF-8 \x80", "\r", "\x01\x1f\x7f", "", " ",
                             "$APPDIR"};
    Strings commandLine = oddArgs;
    commandLine.push_back("-psn_0_123");
    std::vector<Case> cases = {
        {"command-line arguments with line feeds and bytes that are not UTF-8", "Demo.app",
         withCfg(simpleCfg, commandLine), starts(oddArgs)},
        {"configured arguments with bytes that are not UTF-8", "Demo.app",
         withCfg("[Application]\napp.mainclass=demo.Main\n[ArgOptions]\n"
                 "arguments=\xff\xfe not UTF-8 \x80\narguments=ends with CR\r\n"
                 "arguments=\t\x01 = \\=\n"),
         starts({"\xff\xfe not UTF-8 \x80", "ends with CR\r", "\t\x01 = \\="})},
        {"a bundle path with a line feed and no runtime library", "odd\nname/Demo.app",
         [](const Bundle& b, const std::string&) {
             fs::remove(b.lib());
             return Start{};
         },
         fails("Failed to find YVM in \"{RUNTIME}\" directory.")},
    };
    // Where the file system refuses such a name (macOS), no bundle can lie
    // there: that row alone is left out.
    if (fileSystemTakesName(tmp.path(), "\xff\x80")) {
        cases.push_back({"a bundle path with a line feed and bytes that are not UTF-8",
                         "odd\n\xff\x80 name/Demo.app", withCfg(simpleCfg), starts({"--bundle"})});
    } else {
        std::cerr << "note: no bundle path that is not UTF-8 on this file system" << std::endl;
    }
    expectContained(cases);
}

// Inputs of tens of megabytes or a million lines. Skipped under a memory
// checker, which makes each of them take minutes.
TEST_F(BadBundlesE2E, HugeInputsStartOrFailInOneLine) {
    if (!e2e::wrapper().empty()) {
        GTEST_SKIP() << "too slow under APPLAUNCHER_E2E_WRAPPER";
    }
    // Builds with sanitizers take several seconds for the largest starts.
    timeoutSeconds = 60;
    const size_t million = 1000000;
    const std::string head = "[Application]\napp.mainclass=demo.Main\n";
    const std::vector<Case> cases = {
        {"a line of 40 MB", "Demo.app", withCfg(cfgWithArgument(std::string(40 << 20, 'x'))),
         starts({std::string(40 << 20, 'x')})},
        // Each occurrence of the section replaces the one before.
        {"a million section headers, each with a property line", "Demo.app",
         [&](const Bundle& b, const std::string&) {
             std::string cfg = head;
             for (const std::string& value : numbered(million, "[ArgOptions]\narguments=", "\n")) {
                 cfg += value;
             }
             writeFile(b.cfg(), cfg);
             return Start{};
         },
         starts({std::to_string(million - 1)})},
        // One argument of 200,000 entries.
        {"200,000 class path lines", "Demo.app",
         [&](const Bundle& b, const std::string&) {
             std::string cfg = head;
             for (const std::string& line : numbered(200000, "app.classpath=$APPDIR/", ".yar\n")) {
                 cfg += line;
             }
             writeFile(b.cfg(), cfg);
             return Start{};
         },
         startsWithArgv([&](const Bundle& b) {
             std::string classpath;
             for (const std::string& entry : numbered(200000, b.appDir() + "/", ".yar:")) {
                 classpath += entry;
             }
             classpath.pop_back();
             return Strings{b.exe(), "-classpath", classpath, "-Dquorvane.app-path=" + b.exe(),
                            "demo.Main"};
         })},
        {"200,000 argument lines", "Demo.app",
         [&](const Bundle& b, const std::string&) {
             std::string cfg = head + "[ArgOptions]\n";
             for (const std::string& line : numbered(200000, "arguments=", "\n")) {
                 cfg += line;
             }
             writeFile(b.cfg(), cfg);
             return Start{};
         },
         starts(numbered(200000))},
        // macOS gives a new program's arguments and environment 1 MiB in all,
        // 8 bytes of pointer for each included: these take 0.7 MiB.
        {"50,000 command-line arguments", "Demo.app", withCfg(simpleCfg, numbered(50000, "a")),
         starts(numbered(50000, "a"))},
        {"a value of $ROOTDIR 200,000 times", "Demo.app",
         withCfg(cfgWithArgument(repeated("$ROOTDIR", 200000))),
         startsWithArgv(
             [](const Bundle& b) { return b.fill(simpleArgv({repeated(b.root, 200000)})); })},
        {".package holds a line of 10 MB", "Demo.app",
         [](const Bundle& b, const std::string& home) {
             writeFile(b.appDir() + "/.package", packageName + std::string(10 << 20, 'x') + "\n");
             writeFile(userDir(home) + "/Demo.cfg", cfgWithArgument("from the user's copy"));
             return Start{};
         },
         starts({"--bundle"})},
    };
    expectContained(cases);
}

// A start holds what the configuration keeps, not the lines it ignores: 64 MiB
// of them, however cut into lines, cost it no more than a few MiB beyond a
// short file's start. The files are written in pieces: a child's peak counts
// what it shared with the test process before it started the launcher.
// Skipped under a memory checker, whose own memory the measure would see.
TEST_F(BadBundlesE2E, IgnoredLinesOfAnyLengthCostNoMemory) {
    if (!e2e::wrapper().empty()) {
        GTEST_SKIP() << "the memory of APPLAUNCHER_E2E_WRAPPER would be measured";
    }
    const size_t mebibytes = 64;
    const struct {
        const char* what;
        const char* before;
        std::string piece;  // written to make up one MiB
        const char* after;
    } cases[] = {
        {"short comment lines", "", repeated(";" + std::string(62, '-') + "\n", 1 << 14), ""},
        {"one comment line", ";", std::string(1 << 20, '-'), "\n"},
        {"an ignored value", "[Application]\napp.other=", std::string(1 << 20, 'x'), "\n"},
        {"an unknown header", "[", std::string(1 << 20, 'x'), "]\n"},
    };
    const auto peakOf = [&](const Bundle& bundle) {
        const Launch launch = start({bundle.exe()});
        EXPECT_EQ(launch.result.exitStatus, 0) << shown(launch.result.err);
        EXPECT_EQ(launch.calls.size(), 1u);
        if (!launch.calls.empty()) {
            EXPECT_EQ(launch.calls[0].argv, bundle.fill(simpleArgv({"--bundle"})));
        }
        return launch.result.peakResidentBytes;
    };
    const std::uint64_t shortPeak = peakOf(makeBundle(simpleCfg, "short/Demo.app"));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const Bundle bundle = makeBundle(simpleCfg, std::to_string(i) + "/Demo.app");
        std::ofstream cfg(bundle.cfg(), std::ios::binary | std::ios::app);
        cfg << c.before;
        for (size_t n = 0; n < mebibytes; ++n) {
            cfg << c.piece;
        }
        cfg << c.after;
        cfg.close();
        ASSERT_TRUE(cfg) << bundle.cfg();
        EXPECT_LT(peakOf(bundle), shortPeak + (4 << 20)) << "short file: " << shortPeak;
    }
}
