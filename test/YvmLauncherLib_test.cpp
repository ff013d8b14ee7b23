#include "YvmLauncherLib.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ChosenOsRelease.h"
#include "TestSupport.h"
#include "WriteWatch.h"

using testing_support::expectLines;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::runProcess;

static_assert(offsetof(YvmlLauncherData, libraryPath) == 0, "");
static_assert(offsetof(YvmlLauncherData, argCount) == 8, "");
static_assert(offsetof(YvmlLauncherData, envVariableCount) == 12, "");
static_assert(offsetof(YvmlLauncherData, arguments) == 16, "");
static_assert(offsetof(YvmlLauncherData, envVariableNames) == 24, "");
static_assert(offsetof(YvmlLauncherData, envVariableValues) == 32, "");
static_assert(sizeof(YvmlLauncherData) == 40, "");

namespace {

// A launch handle that records what the start library asked of it and fails on
// demand.
struct FakeHandle {
    std::int32_t size = 64;
    bool fillFails = false;
    std::vector<std::string> calls;
    std::int32_t fillBufferSize = 0;
};

void fakeClose(void* handle) {
    static_cast<FakeHandle*>(handle)->calls.push_back("close");
}

std::int32_t fakeSize(void* handle) {
    FakeHandle* fake = static_cast<FakeHandle*>(handle);
    fake->calls.push_back("size");
    return fake->size;
}

// Marks the buffer so that a test can tell the returned record is the filled
// one; keeps no pointer to it, which would hide a leaked block from the leak
// checker.
YvmlLauncherData* fakeFill(void* handle, YvmlLauncherData* buffer, std::int32_t bufferSize) {
    FakeHandle* fake = static_cast<FakeHandle*>(handle);
    fake->calls.push_back("fill");
    fake->fillBufferSize = bufferSize;
    if (fake->fillFails) {
        return nullptr;
    }
    std::memset(buffer, 0, static_cast<std::size_t>(bufferSize));
    buffer->argCount = 4711;
    return buffer;
}

const YvmlLauncherCallbacks fakeCallbacks = {fakeClose, fakeSize, fakeFill};

const std::int32_t untouched = -12345;

}  // namespace

TEST(CreateYvmlLauncherData, NullHandleCallsNoCallback) {
    static const YvmlLauncherCallbacks failing = {
        [](void*) { ADD_FAILURE() << "closeHandle called"; },
        [](void*) -> std::int32_t {
            ADD_FAILURE() << "getYvmlLauncherDataSize called";
            return 8;
        },
        [](void*, YvmlLauncherData*, std::int32_t) -> YvmlLauncherData* {
            ADD_FAILURE() << "initYvmlLauncherData called";
            return nullptr;
        },
    };
    std::int32_t size = untouched;
    EXPECT_EQ(yvmLauncherCreateYvmlLauncherData(&failing, nullptr, &size), nullptr);
    EXPECT_EQ(size, untouched);
}

// Every failure after the handle was taken over still closes it exactly once,
// after the callbacks that ran, and leaves the size alone. A block whose fill
// failed is released: the asan preset's leak checker fails this test if not.
TEST(CreateYvmlLauncherData, FailuresCloseTheHandleOnce) {
    static const struct {
        const char* name;
        std::int32_t size;
        bool fillFails;
        std::vector<std::string> calls;
    } cases[] = {
        {"size zero", 0, false, {"size", "close"}},
        {"size failed", -1, false, {"size", "close"}},
        {"fill failed", 48, true, {"size", "fill", "close"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHandle handle;
        handle.size = c.size;
        handle.fillFails = c.fillFails;
        std::int32_t size = untouched;
        EXPECT_EQ(yvmLauncherCreateYvmlLauncherData(&fakeCallbacks, &handle, &size), nullptr);
        EXPECT_EQ(handle.calls, c.calls);
        EXPECT_EQ(size, untouched);
    }
}

TEST(CreateYvmlLauncherData, ReturnsTheFilledBlockOfTheMeasuredSize) {
    FakeHandle handle;
    handle.size = 77;
    std::int32_t size = untouched;
    YvmlLauncherData* record = yvmLauncherCreateYvmlLauncherData(&fakeCallbacks, &handle, &size);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->argCount, 4711);
    EXPECT_EQ(size, 77);
    EXPECT_EQ(handle.fillBufferSize, 77);
    EXPECT_EQ(handle.calls, (std::vector<std::string>{"size", "fill", "close"}));
    std::free(record);

    FakeHandle withoutSize;
    record = yvmLauncherCreateYvmlLauncherData(&fakeCallbacks, &withoutSize, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(withoutSize.calls, (std::vector<std::string>{"size", "fill", "close"}));
    std::free(record);
}

namespace {

// What the fake entry point was called with.
struct LaunchCall {
    int calls = 0;
    int argc = 0;
    char** argv = nullptr;
    std::vector<std::string> args;
    int ints[8] = {};
    std::string texts[4];
    std::vector<std::string> envSeen;
};

LaunchCall lastCall;
int launchResult = 0;
std::vector<std::string> envToWatch;

int fakeLaunch(int argc, char** argv, int a3, int a4, int a5, int a6, const char* s7,
               const char* s8, const char* s9, const char* s10, int a11, int a12, int a13,
               int a14) {
    LaunchCall call;
    call.calls = lastCall.calls + 1;
    call.argc = argc;
    call.argv = argv;
    const std::size_t count = static_cast<std::size_t>(std::max(argc, 0));
    for (std::size_t i = 0; i < count; ++i) {
        char* arg;
        std::memcpy(&arg, reinterpret_cast<const char*>(argv) + i * sizeof(arg), sizeof(arg));
        call.args.push_back(arg);
    }
    char* terminator;
    std::memcpy(&terminator, reinterpret_cast<const char*>(argv) + count * sizeof(terminator),
                sizeof(terminator));
    EXPECT_EQ(terminator, nullptr);
    const int ints[8] = {a3, a4, a5, a6, a11, a12, a13, a14};
    std::copy(ints, ints + 8, call.ints);
    const char* texts[4] = {s7, s8, s9, s10};
    for (int i = 0; i < 4; ++i) {
        call.texts[i] = texts[i] ? texts[i] : "(null)";
    }
    for (const std::string& name : envToWatch) {
        const char* value = std::getenv(name.c_str());
        call.envSeen.push_back(name + "=" + (value ? value : "(unset)"));
    }
    lastCall = call;
    return launchResult;
}

// A record over strings held here, in the layout the start library reads.
struct TestRecord {
    std::vector<std::string> strings;
    std::vector<char*> args;
    std::vector<char*> names;
    std::vector<char*> values;
    std::string path = "/rt/libyln.dylib";
    YvmlLauncherData data{};

    TestRecord(const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& env) {
        strings.reserve(arguments.size() + 2 * env.size());
        for (const std::string& a : arguments) {
            strings.push_back(a);
            args.push_back(&strings.back()[0]);
        }
        args.push_back(nullptr);
        for (const auto& e : env) {
            strings.push_back(e.first);
            names.push_back(&strings.back()[0]);
            strings.push_back(e.second);
            values.push_back(&strings.back()[0]);
        }
        data.libraryPath = &path[0];
        data.argCount = static_cast<std::int32_t>(arguments.size());
        data.envVariableCount = static_cast<std::int32_t>(env.size());
        data.arguments = args.data();
        data.envVariableNames = names.data();
        data.envVariableValues = values.data();
    }
};

}  // namespace

TEST(StartYvm, PassesTheArgumentVectorAndFixedValuesAndReturnsTheResult) {
    const TestRecord record({"/app/launcher", "-m", "a b"}, {});
    for (int result : {0, 1, -7, 255}) {
        SCOPED_TRACE(result);
        launchResult = result;
        const int before = lastCall.calls;
        EXPECT_EQ(yvmLauncherStartYvm(&record.data, fakeLaunch), result);
        ASSERT_EQ(lastCall.calls, before + 1);
        EXPECT_EQ(lastCall.argc, 3);
        EXPECT_EQ(lastCall.argv, record.data.arguments);
        EXPECT_EQ(lastCall.args, (std::vector<std::string>{"/app/launcher", "-m", "a b"}));
        for (int i : lastCall.ints) {
            EXPECT_EQ(i, 0);
        }
        EXPECT_EQ(lastCall.texts[0], "");
        EXPECT_EQ(lastCall.texts[1], "");
        EXPECT_EQ(lastCall.texts[2], "yeln");
        EXPECT_EQ(lastCall.texts[3], "yeln");
    }
}

// The variables are in place, overwriting, when the runtime starts; a later pair
// for the same name wins; a failing setenv leaves the others set and the start
// goes on.
TEST(StartYvm, SetsTheEnvironmentBeforeTheCall) {
    ASSERT_EQ(setenv("YVMLIB_TEST_A", "old", 1), 0);
    unsetenv("YVMLIB_TEST_B");
    unsetenv("YVMLIB_TEST_C");
    envToWatch = {"YVMLIB_TEST_A", "YVMLIB_TEST_B", "YVMLIB_TEST_C"};
    launchResult = 0;
    const TestRecord record({"/app/launcher"}, {{"YVMLIB_TEST_A", "new"},
                                                {"YVMLIB=TEST", "bad name"},
                                                {"YVMLIB_TEST_C", "first"},
                                                {"YVMLIB_TEST_C", "x y"}});
    const int before = lastCall.calls;
    EXPECT_EQ(yvmLauncherStartYvm(&record.data, fakeLaunch), 0);
    ASSERT_EQ(lastCall.calls, before + 1);
    EXPECT_EQ(lastCall.envSeen,
              (std::vector<std::string>{"YVMLIB_TEST_A=new", "YVMLIB_TEST_B=(unset)",
                                        "YVMLIB_TEST_C=x y"}));
    EXPECT_EQ(std::getenv("YVMLIB"), nullptr);
    unsetenv("YVMLIB_TEST_A");
    unsetenv("YVMLIB_TEST_C");
}

namespace {

ProcessResult runProbe(const std::string& mode, const char* debug) {
    ProcessOptions options;
    if (debug) {
        options.env["QUORVANE_DEBUG"] = debug;
    }
    return runProcess({YVM_LAUNCHER_LIB_PROBE, mode}, options);
}

const std::string startOutput =
    "argv[0]=/app/Contents/MacOS/launcher\n"
    "argv[1]=a b\n"
    "fixed=0 0 0 0 [] [] [yeln] [yeln] 0 0 0 0\n"
    "YVMLIB_PROBE_A=1\n"
    "YVMLIB_PROBE_C=x y\n";

}  // namespace

TEST(YvmLauncherLog, PrintsOnlyWhenDebugIsExactlyTrue) {
    static const struct {
        const char* debug;  // null: unset
        bool prints;
    } cases[] = {
        {nullptr, false}, {"TRUE", false}, {"true ", false}, {" true", false},
        {"", false},      {"1", false},    {"true", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug ? std::string("\"") + c.debug + "\"" : "unset");
        const ProcessResult log = runProbe("log", c.debug);
        EXPECT_EQ(log.exitStatus, 0);
        EXPECT_EQ(log.out, "");
        const ProcessResult start = runProbe("start", c.debug);
        EXPECT_EQ(start.exitStatus, 3);
        EXPECT_EQ(start.out, startOutput);
        if (!c.prints) {
            EXPECT_EQ(log.err, "");
            EXPECT_EQ(start.err, "");
        } else {
            EXPECT_NE(log.err, "");
            EXPECT_NE(start.err, "");
        }
    }
}

TEST(YvmLauncherLog, PrefixesTheBaseNameOfTheFileAndTheLine) {
    const ProcessResult r = runProbe("log", "true");
    EXPECT_EQ(r.exitStatus, 0);
    expectLines(r.err, {
                           R"(probe_source\.c:12: value 7 \[x y\])",
                           R"(plain\.c:3: no directory)",
                           R"(a\\b\.c:5: only slashes cut)",
                           R"(:6: nothing after the slash)",
                           R"(YvmLauncherLib_probe\.c:[1-9][0-9]*: from the macro)",
                       });
}

// A long class path or bundle path makes a long line: it prints whole, at the
// size of the buffer on the stack and past it.
TEST(YvmLauncherLog, PrintsLongLinesWhole) {
    const ProcessResult r = runProbe("long", "true");
    EXPECT_EQ(r.exitStatus, 0);
    std::string expected;
    for (int length : {255, 256, 300}) {
        const std::string end = "<" + std::to_string(length) + ">";
        expected += "long.c:" + std::to_string(length) + ": " +
                    std::string(static_cast<size_t>(length) - end.size(), 'x') + end + "\n";
    }
    EXPECT_EQ(r.err, expected);
}

TEST(YvmLauncherLog, ReadsTheSwitchForEveryLine) {
    const ProcessResult r = runProbe("toggle", "true");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "t.c:1: first\nt.c:3: shown again\n");
}

// Each debug line is written with SIGPIPE held back for standard error: by
// standard error's own switch, not standard output's, where the kernel turns
// it off again soundly; before 18.7 (macOS 10.14.6), or when the release
// cannot be read, with neither switch touched and SIGPIPE ignored for the
// write. Without diagnostics nothing is written and the release is not read.
TEST(YvmLauncherLog, HoldsSigpipeBackForStandardError) {
    const char* const bySwitch = "stderr switch 1, stdout switch 0, SIGPIPE default";
    const char* const byIgnoring = "stderr switch 0, stdout switch 0, SIGPIPE ignored";
    const struct {
        std::optional<std::string> release;
        bool debug;
        const char* states;
        int reads;
    } cases[] = {
        {"18.7.0", true, bySwitch, 2},
        {"18.6.0", true, byIgnoring, 2},
        {std::nullopt, true, byIgnoring, 2},
        {"18.6.0", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release.value_or("no release") + (c.debug ? ", debug" : ", quiet"));
        const std::string seen = testing_support::callInChild(
            [&] {
                // Standard error a pipe, as a log collector's; the lines stay in it.
                int fds[2];
                if (pipe(fds) != 0 || dup2(fds[1], STDERR_FILENO) < 0) {
                    return std::string("no pipe");
                }
                testing_support::chooseOsRelease(c.release);
                setenv("QUORVANE_DEBUG", c.debug ? "true" : "false", 1);
                std::string states;
                {
                    const testing_support::WriteWatch watch;
                    yvmLauncherLog("a.c", 1, "%s", "first");
                    yvmLauncherLog("b.c", 2, "%s", std::string(300, 'x').c_str());
                    for (const std::string& state : watch.states()) {
                        states += state;
                    }
                }
                return states + ", " + std::to_string(testing_support::osReleaseReads()) + " reads";
            },
            false);
        EXPECT_EQ(seen, c.states + std::string(", ") + std::to_string(c.reads) + " reads");
    }
}

// The listing shows what will be set before anything is, and a failed setenv
// is named by its index while the start goes on.
TEST(StartYvm, DebugListingShowsLibraryArgumentsVariablesAndFailures) {
    const ProcessResult r = runProbe("start", "true");
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.out, startOutput);
    const std::string at = R"(YvmLauncherLib\.c:[1-9][0-9]*: )";
    expectLines(r.err, {
                           at + R"(yln lib: \[/rt/lib/libyln\.dylib\])",
                           at + R"(yln arg\[0\]: \[/app/Contents/MacOS/launcher\])",
                           at + R"(yln arg\[1\]: \[a b\])",
                           at + R"(env var\[0\]: YVMLIB_PROBE_A=\[1\])",
                           at + R"(env var\[1\]: YVMLIB=PROBE=\[2\])",
                           at + R"(env var\[2\]: YVMLIB_PROBE_C=\[x y\])",
                           at + R"(setenv\(1\) failed)",
                       });
}

TEST(StartYvm, RecordWithoutVariablesListsNone) {
    const ProcessResult r = runProbe("start-noenv", "true");
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.out,
              "argv[0]=/app/Contents/MacOS/launcher\n"
              "argv[1]=a b\n"
              "fixed=0 0 0 0 [] [] [yeln] [yeln] 0 0 0 0\n"
              "YVMLIB_PROBE_A=(unset)\n"
              "YVMLIB_PROBE_C=(unset)\n");
    const std::string at = R"(YvmLauncherLib\.c:[1-9][0-9]*: )";
    expectLines(r.err, {
                           at + R"(yln lib: \[/rt/lib/libyln\.dylib\])",
                           at + R"(yln arg\[0\]: \[/app/Contents/MacOS/launcher\])",
                           at + R"(yln arg\[1\]: \[a b\])",
                       });
}
