#include "E2eBundle.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using testing_support::copyExecutable;
using testing_support::FixtureCall;
using testing_support::launcherFixedArgs;
using testing_support::ProcessOptions;
using testing_support::readFixtureCalls;
using testing_support::runProcess;
using testing_support::writeFile;

namespace e2e {

const char* const firstLib = "Contents/runtime/Contents/Home/lib/libyln.dylib";
const char* const secondLib = "Contents/runtime/Contents/Home/lib/yln/libyln.dylib";

const char* const simpleCfg =
    "[Application]\n"
    "app.mainclass=demo.Main\n"
    "[ArgOptions]\n"
    "arguments=--bundle\n";

std::vector<std::string> simpleArgv(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"{EXE}", "-Dquorvane.app-path={EXE}", "demo.Main"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

namespace {

std::string inPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return program;
}

}  // namespace

std::vector<std::string> wrapper() {
    std::vector<std::string> words;
    const char* setting = std::getenv("APPLAUNCHER_E2E_WRAPPER");
    std::istringstream in(setting ? setting : "");
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (!words.empty() && words[0].find('/') == std::string::npos) {
        words[0] = inPath(words[0]);
    }
    return words;
}

std::string Bundle::fill(std::string text) const {
    const std::pair<std::string, std::string> tokens[] = {
        {"{ROOT}", root},           {"{APP}", appDir()},         {"{EXE}", exe()},
        {"{CFG}", cfg()},           {"{RUNTIME}", runtimeDir()}, {"{LIB}", lib(firstLib)},
        {"{LIB2}", lib(secondLib)},
    };
    for (const auto& token : tokens) {
        for (std::string::size_type at = text.find(token.first); at != std::string::npos;
             at = text.find(token.first, at + token.second.size())) {
            text.replace(at, token.first.size(), token.second);
        }
    }
    return text;
}

std::vector<std::string> Bundle::fill(const std::vector<std::string>& texts) const {
    std::vector<std::string> result;
    for (const std::string& text : texts) {
        result.push_back(fill(text));
    }
    return result;
}

void expectStartedOnce(const Launch& launch, const Bundle& bundle,
                       const std::vector<std::string>& argv) {
    EXPECT_EQ(launch.result.exitStatus, 0) << launch.result.err;
    EXPECT_EQ(launch.result.out, "");
    EXPECT_TRUE(launch.systemLog.empty());
    ASSERT_EQ(launch.calls.size(), 1u) << launch.result.err;
    const FixtureCall& call = launch.calls[0];
    EXPECT_EQ(call.argv, bundle.fill(argv));
    EXPECT_EQ(call.argc, static_cast<int>(argv.size()));
    EXPECT_TRUE(call.argvTerminated);
    EXPECT_EQ(call.fixed, launcherFixedArgs);
}

Bundle LauncherE2E::makeBundle(const std::optional<std::string>& cfg, const std::string& relRoot,
                               const std::string& name) const {
    const Bundle bundle{tmp / relRoot, name};
    copyExecutable(APPLAUNCHER_EXE, bundle.exe());
    if (cfg) {
        writeFile(bundle.cfg(), *cfg);
    }
    copyExecutable(YLN_FIXTURE_LIB, bundle.lib());
    return bundle;
}

Launch LauncherE2E::start(const std::vector<std::string>& argv, const EnvChanges& changes,
                          const std::string& workingDir,
                          const std::vector<std::string>& runner) const {
    ProcessOptions options;
    options.env["HOME"] = home;
    options.env["YLN_FIXTURE_RECORD"] = record;
    options.env["YLN_FIXTURE_ENV"] = "DYLD_LIBRARY_PATH";
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            options.env[name] = value;
        }
    }
    if (recordSystemLog) {
        // On a Mac, dyld honours DYLD_INSERT_LIBRARIES in the launcher only
        // because the default build signs it with the entitlements
        // allow-dyld-environment-variables (else the hardened runtime drops
        // the variable) and disable-library-validation (else it refuses the
        // recorder, which no team signed); and only when the launcher is
        // started directly, as here. Without them the checks of the record
        // fail: they never pass unseen.
        options.env[SYSLOG_RECORDER_VARIABLE] = SYSLOG_RECORDER_LIB;
        options.env["SYSLOG_RECORDER_FILE"] = systemLogRecord;
        // The recorder is loaded before a sanitizer's runtime, which is fine.
        std::string& asan = options.env["ASAN_OPTIONS"];
        asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    }
    for (const auto& change : changes) {
        if (change.second) {
            options.env[change.first] = *change.second;
        } else {
            options.env.erase(change.first);
        }
    }
    options.workingDir = workingDir;
    options.timeoutSeconds = timeoutSeconds;
    options.stderrWithoutReader = stderrWithoutReader;
    options.pipeSignal = pipeSignal;

    std::vector<std::string> command = runner;
    const std::vector<std::string> checker = wrapper();
    command.insert(command.end(), checker.begin(), checker.end());
    command.insert(command.end(), argv.begin(), argv.end());
    fs::remove(record);
    fs::remove(systemLogRecord);
    Launch launch;
    launch.result = runProcess(command, options);
    EXPECT_FALSE(launch.result.timedOut);
    EXPECT_EQ(launch.result.signal, 0);
    launch.calls = readFixtureCalls(record);
    launch.systemLog = testing_support::readSyslogCalls(systemLogRecord);
    return launch;
}

}  // namespace e2e
