#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"

using testing_support::expectLines;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::runProcess;

namespace {

// start: how the probe tells that it was started (app_probe.cpp); null: by
// another program. noAlert: the alert's switch, null: unset. osRelease: the
// kernel's release that the probe reads, null: its default.
ProcessResult runProbe(const std::vector<std::string>& args, const char* debug,
                       const char* start = nullptr, const char* noAlert = nullptr,
                       const char* osRelease = nullptr) {
    ProcessOptions options;
    if (osRelease) {
        options.env["APP_PROBE_OSRELEASE"] = osRelease;
    }
    if (debug) {
        options.env["QUORVANE_DEBUG"] = debug;
    }
    if (start) {
        options.env["APP_PROBE_START"] = start;
    }
    if (noAlert) {
        options.env["QUORVANE_NO_ALERT"] = noAlert;
    }
    std::vector<std::string> argv{LAUNCH_FRAME_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, options);
}

// Copied at once: strerror may hand every call the same buffer (Darwin does),
// so a pointer kept from it could show another error's text by the time the
// test reads it.
const std::string systemTextOfENOENT = std::strerror(ENOENT);

}  // namespace

// What the frame sends to the system log, as the probe shows it: each line
// that reached standard error as the one message of a failure.
std::string systemLogOf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += "system log: " + line + "\n";
    }
    return out;
}

// With logging off, a user sees nothing on success and exactly one line, the
// bare message, on failure; the system log gets that line too.
TEST(LaunchFrame, SilentRunsShowOnlyTheFailureMessage) {
    static const struct {
        const char* routine;
        const char* debug;  // null: unset
        int status;
        std::string err;
    } cases[] = {
        {"succeed", nullptr, 0, ""},
        {"succeed", "True", 0, ""},
        {"succeed", "1", 0, ""},
        {"succeed", "true ", 0, ""},
        {"succeed", "", 0, ""},
        {"succeed", "TRUE", 0, ""},
        {"qverror", nullptr, 1, "Failed to find YVM in \"/a b\" directory.\n"},
        {"qverror", "1", 1, "Failed to find YVM in \"/a b\" directory.\n"},
        {"runtime", nullptr, 1, systemTextOfENOENT + "\n"},
        {"int", nullptr, 1, "Unknown error\n"},
        {"empty", nullptr, 1, "\n"},
        {"linefeed", nullptr, 1, "Failed to find YVM in \"/a\\nb\" directory.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.routine) + " with QUORVANE_DEBUG=" +
                     (c.debug ? std::string("\"") + c.debug + "\"" : "unset"));
        const ProcessResult r = runProbe({c.routine}, c.debug);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.status == 0 ? "" : "system log: " + c.err);
    }
}

TEST(LaunchFrame, DebugRunShowsEveryRecordInTheStandardForm) {
    const ProcessResult r = runProbe({"succeed"}, "true");
    EXPECT_EQ(r.exitStatus, 0);
    expectLines(r.err,
                {
                    R"(\[TRACE\] app\.cpp:[1-9][0-9]*: Entering launch)",
                    R"(\[TRACE\] app_probe\.cpp:[1-9][0-9]*: routine ran)",
                    R"(\[TRACE\] app\.cpp:0: Exiting launch \(entered at app\.cpp:[1-9][0-9]*\))",
                });
    EXPECT_EQ(r.out, "");
}

// The report comes before the bare message, then the scope's exit.
TEST(LaunchFrame, DebugFailureShowsReportThenMessageThenExit) {
    static const struct {
        const char* routine;
        std::vector<std::string> lines;
    } cases[] = {
        {"qverror",
         {
             R"(\[TRACE\] app\.cpp:[0-9]+: Entering launch)",
             R"(\[TRACE\] app_probe\.cpp:[0-9]+: about to fail)",
             R"(\[ERROR\] app\.cpp:[0-9]+: Exception with message 'app_probe\.cpp\([0-9]+\) at throwQvError\(\): Failed to find YVM in "/a b" directory\.' caught)",
             R"(Failed to find YVM in "/a b" directory\.)",
             R"(\[TRACE\] app\.cpp:0: Exiting launch \(entered at app\.cpp:[0-9]+\))",
         }},
        {"runtime",
         {
             R"(\[TRACE\] app\.cpp:[0-9]+: Entering launch)",
             R"(\[ERROR\] app\.cpp:[0-9]+: Exception with message 'own text that is not shown' caught)",
             std::regex_replace(systemTextOfENOENT, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"),
             R"(\[TRACE\] app\.cpp:0: Exiting launch \(entered at app\.cpp:[0-9]+\))",
         }},
        {"int",
         {
             R"(\[TRACE\] app\.cpp:[0-9]+: Entering launch)",
             R"(\[ERROR\] app\.cpp:[0-9]+: Unknown exception caught)",
             R"(Unknown error)",
             R"(\[TRACE\] app\.cpp:0: Exiting launch \(entered at app\.cpp:[0-9]+\))",
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        const ProcessResult r = runProbe({c.routine}, "true");
        EXPECT_EQ(r.exitStatus, 1);
        expectLines(r.err, c.lines);
        // The message line alone: the diagnostics stay on standard error.
        const std::vector<std::string> lines = testing_support::splitLines(r.err);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(r.out, systemLogOf({lines[lines.size() - 2]}));
    }
}

// The alert logs its result from inside the failure's report, through the
// same logger: that record joins the diagnostics and is no second failure.
TEST(LaunchFrame, DebugFailureShownInAnAlertIsReportedOnce) {
    const ProcessResult r = runProbe({"qverror"}, "true", "system");
    EXPECT_EQ(r.exitStatus, 1);
    expectLines(r.err, {
                           R"(\[TRACE\] app\.cpp:[0-9]+: Entering launch)",
                           R"(\[TRACE\] app_probe\.cpp:[0-9]+: about to fail)",
                           R"(\[ERROR\] app\.cpp:[0-9]+: Exception with message '.*' caught)",
                           R"(Failed to find YVM in "/a b" directory\.)",
                           R"(\[TRACE\] app_probe\.cpp:[0-9]+: alert dismissed)",
                           R"(\[TRACE\] app\.cpp:0: Exiting launch \(entered at app\.cpp:[0-9]+\))",
                       });
    EXPECT_EQ(r.out,
              "system log: Failed to find YVM in \"/a b\" directory.\n"
              "alert for 300 s: launch_frame_probe: Failed to find YVM in \"/a b\" directory."
              "\\n\\nMore in Console: search for \"launch_frame_probe\".\n");
}

// Each frame installs its appender again and removes the tee of the failure
// it reported: a second failing frame prints its message once, not twice.
TEST(LaunchFrame, SecondFrameInTheSameProcessReportsOnce) {
    const ProcessResult r = runProbe({"qverror", "twice"}, nullptr);
    EXPECT_EQ(r.exitStatus, 11);
    EXPECT_EQ(r.err,
              "Failed to find YVM in \"/a b\" directory.\n"
              "Failed to find YVM in \"/a b\" directory.\n");
    EXPECT_EQ(r.out, systemLogOf({"Failed to find YVM in \"/a b\" directory.",
                                  "Failed to find YVM in \"/a b\" directory."}));
}

// The frame's level is no setting of the logger's: every frame ends with all
// levels let through, whether it was silent or not and how it ended.
TEST(LaunchFrame, EveryLevelPassesAgainAfterAFrame) {
    static const struct {
        const char* routine;
        const char* debug;
        int status;
    } cases[] = {
        {"succeed", nullptr, 0},
        {"qverror", nullptr, 1},
        {"int", nullptr, 1},
        {"succeed", "true", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.routine) + (c.debug ? " with logging" : " silent"));
        const ProcessResult r = runProbe({c.routine, "level"}, c.debug);
        EXPECT_EQ(r.exitStatus, c.status);
        const std::vector<std::string> out = testing_support::splitLines(r.out);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), "Trace passes");
    }
}

// A silent frame whose routine switches logging on and runs a second frame:
// the second frame shows its whole run, and the first one's exit follows, as
// the logging switch asks for by the time the first frame ends.
TEST(LaunchFrame, SilentFrameShowsItsExitAfterANestedFrameSwitchedLoggingOn) {
    const ProcessResult r = runProbe({"nested"}, nullptr);
    EXPECT_EQ(r.exitStatus, 0);
    expectLines(r.err,
                {
                    R"(\[TRACE\] app\.cpp:[1-9][0-9]*: Entering launch)",
                    R"(\[TRACE\] app_probe\.cpp:[1-9][0-9]*: routine ran)",
                    R"(\[TRACE\] app\.cpp:0: Exiting launch \(entered at app\.cpp:[1-9][0-9]*\))",
                    R"(\[TRACE\] app\.cpp:0: Exiting launch \(entered at app\.cpp:[1-9][0-9]*\))",
                });
}

// Each line of the frame (the failure line, and with diagnostics on every
// record) is written with SIGPIPE held back for standard error: by standard
// error's own switch, not standard output's, where the kernel turns it off
// again soundly; on a kernel before 18.7 (macOS 10.14.6), or one whose release
// cannot be read, with neither switch touched and SIGPIPE ignored for the
// write. The release is read for the writes alone: a quiet success reads it
// not once.
TEST(LaunchFrame, EachLineHoldsSigpipeBackForStandardError) {
    const std::string failed = "system log: Failed to find YVM in \"/a b\" directory\\.";
    const std::string bySwitch = "write: stderr switch 1, stdout switch 0, SIGPIPE default";
    const std::string byIgnoring = "write: stderr switch 0, stdout switch 0, SIGPIPE ignored";
    const std::string someReads = "kern.osrelease reads: [1-9][0-9]*";
    const struct {
        const char* routine;
        const char* debug;
        const char* release;  // "none": it cannot be read
        std::vector<std::string> out;
    } cases[] = {
        {"succeed", nullptr, "18.6.0", {"kern.osrelease reads: 0"}},
        {"succeed", "true", "18.7.0", {someReads, bySwitch}},
        {"qverror", nullptr, "18.7.0", {failed, "kern.osrelease reads: 1", bySwitch}},
        {"qverror", nullptr, "24.3.0", {failed, "kern.osrelease reads: 1", bySwitch}},
        {"qverror", nullptr, "18.6.0", {failed, "kern.osrelease reads: 1", byIgnoring}},
        {"qverror", nullptr, "none", {failed, "kern.osrelease reads: 1", byIgnoring}},
        {"qverror", "true", "16.7.0", {failed, someReads, byIgnoring}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.routine) + (c.debug ? " with logging" : " silent") +
                     ", release " + c.release);
        const ProcessResult r =
            runProbe({c.routine, "watch"}, c.debug, nullptr, nullptr, c.release);
        EXPECT_EQ(r.exitStatus, std::strcmp(c.routine, "succeed") == 0 ? 0 : 1);
        expectLines(r.out, c.out);
    }
}

// A failed start that the system made, at a screen, of an app with a user
// interface, whose standard error no terminal shows, is also shown in one
// alert that goes by itself after five minutes, after its line went to
// standard error and to the system log: never for a start from a terminal or
// by another program, in a session without a screen (a LaunchDaemon), of a
// background-only app or with QUORVANE_NO_ALERT=true (exactly); never for a
// success, at most once per process. Standard error and the system log stay
// as they are.
TEST(LaunchFrame, FailureOfAStartThatTheSystemMadeIsShownInOneAlert) {
    const std::string line = "Failed to find YVM in \"/a b\" directory.";
    const std::string alertFor = "alert for 300 s: launch_frame_probe: ";
    const std::string more = "\\n\\nMore in Console: search for \"launch_frame_probe\".\n";
    const std::string alert = alertFor + line + more;
    const std::string logged = "system log: " + line + "\n";
    const std::string longLine = std::string(3000, 'a') + "|" + std::string(3000, 'z');
    const std::string latin1 = "Failed to find YVM in \"/Caf\xe9.app\" directory.";
    static const struct {
        const char* what;
        std::vector<std::string> args;
        const char* start;
        std::string err;
        std::string out;
        const char* noAlert = nullptr;
    } cases[] = {
        {"by the system", {"qverror"}, "system", line + "\n", logged + alert},
        {"from a terminal", {"qverror"}, "terminal", line + "\n", logged},
        {"by another program", {"qverror"}, nullptr, line + "\n", logged},
        {"without a screen", {"qverror"}, "daemon", line + "\n", logged},
        {"without a user interface", {"qverror"}, "background", line + "\n", logged},
        {"switched off", {"qverror"}, "system", line + "\n", logged, "true"},
        {"switch set to 1", {"qverror"}, "system", line + "\n", logged + alert, "1"},
        {"switch set to TRUE", {"qverror"}, "system", line + "\n", logged + alert, "TRUE"},
        {"switch left empty", {"qverror"}, "system", line + "\n", logged + alert, ""},
        {"a success", {"succeed"}, "system", "", ""},
        {"two failures",
         {"qverror", "twice"},
         "system",
         line + "\n" + line + "\n",
         logged + alert + logged},
        {"a long line, shortened in the middle",
         {"long"},
         "system",
         longLine + "\n",
         "system log: " + longLine + "\n" + alertFor + std::string(666, 'a') + " ... " +
             std::string(329, 'z') + more},
        {"a line that is no UTF-8",
         {"latin1"},
         "system",
         latin1 + "\n",
         "system log: " + latin1 + "\n" + alertFor + latin1 + more},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = runProbe(c.args, nullptr, c.start, c.noAlert);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
    }
}
