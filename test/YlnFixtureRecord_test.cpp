// The stand-in runtime library and the reader of its record, which the
// launcher's tests rely on to see what reached YLN_Launch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Dll.h"
#include "TestSupport.h"
#include "YlnFixtureRecord.h"
#include "YlnLaunch.h"

using testing_support::FixtureCall;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::readFixtureCalls;
using testing_support::runProcess;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(YlnFixtureRecord, EveryByteOfTheCallRoundTrips) {
    TempDir dir;
    const std::string record = dir / "record";
    const std::string odd = "a\nb\\c\r\x01,=\xc3\xa9 \\n";
    const ScopedEnv recordVar("YLN_FIXTURE_RECORD", record);
    const ScopedEnv envList("YLN_FIXTURE_ENV", "YLN_TEST_ODD,YLN_TEST_EMPTY,YLN_TEST_UNSET");
    const ScopedEnv oddVar("YLN_TEST_ODD", odd);
    const ScopedEnv emptyVar("YLN_TEST_EMPTY", "");
    const ScopedEnv unsetVar("YLN_TEST_UNSET", std::nullopt);
    const ScopedEnv status("YLN_FIXTURE_STATUS", std::nullopt);
    const DllFunction<void*> function(Dll(YLN_FIXTURE_LIB), "YLN_Launch");
    const auto launch = reinterpret_cast<YLN_LaunchFuncType>(static_cast<void*>(function));

    std::vector<std::string> args = {"/x/exe", "line\nbreak", "back\\slash\\n", "tab\tdel\x7f",
                                     "",       "comma,sep"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    EXPECT_EQ(launch(6, argv.data(), 1, 2, 3, -4, "a,b", nullptr, "yeln", "x\ny", 5, 6, 7, 8), 0);
    EXPECT_EQ(readFile(record),
              "call\n"
              "argc=6\n"
              "argv[0]=/x/exe\n"
              "argv[1]=line\\nbreak\n"
              "argv[2]=back\\\\slash\\\\n\n"
              "argv[3]=tab\\x09del\\x7f\n"
              "argv[4]=\n"
              "argv[5]=comma,sep\n"
              "argv[6] null\n"
              "fixed=1,2,3,-4,a\\x2cb,\\0,yeln,x\\ny,5,6,7,8\n"
              "env YLN_TEST_ODD=a\\nb\\\\c\\r\\x01,=\xc3\xa9 \\\\n\n"
              "env YLN_TEST_EMPTY=\n"
              "unset YLN_TEST_UNSET\n"
              "sigpipe=default,unblocked,none\n"
              "end\n");

    // Calls append; one with a short vector shows where it breaks off.
    const ScopedEnv status9("YLN_FIXTURE_STATUS", "9");
    char* shortArgv[] = {args[0].data(), nullptr};
    EXPECT_EQ(launch(3, shortArgv, 0, 0, 0, 0, "", "", "yeln", "yeln", 0, 0, 0, 0), 9);

    const std::vector<FixtureCall> calls = readFixtureCalls(record);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argc, 6);
    EXPECT_EQ(calls[0].argv, args);
    EXPECT_TRUE(calls[0].argvTerminated);
    EXPECT_EQ(calls[0].fixed, "1,2,3,-4,a\\x2cb,\\0,yeln,x\\ny,5,6,7,8");
    EXPECT_EQ(
        calls[0].env,
        (std::map<std::string, std::optional<std::string>>{
            {"YLN_TEST_ODD", odd}, {"YLN_TEST_EMPTY", ""}, {"YLN_TEST_UNSET", std::nullopt}}));
    EXPECT_EQ(calls[0].pipeSignal, "default,unblocked,none");
    EXPECT_FALSE(calls[0].reentered);
    EXPECT_EQ(calls[1].argc, 3);
    EXPECT_EQ(calls[1].argv, std::vector<std::string>{"/x/exe"});
    EXPECT_FALSE(calls[1].argvTerminated);
    EXPECT_EQ(calls[1].fixed, testing_support::launcherFixedArgs);
}

TEST(YlnFixtureRecord, ReaderAcceptsOnlyTheRecordFormat) {
    TempDir dir;
    EXPECT_TRUE(readFixtureCalls(dir / "none").empty());
    static const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"unknown line", "call\nargc=1\nwhat\nend\n"},
        {"line outside a call", "argc=1\n"},
        {"call without end", "call\nargc=1\n"},
        {"argv out of order", "call\nargc=2\nargv[1]=a\nend\n"},
        {"bad escape", "call\nargv[0]=a\\q\nend\n"},
        {"reentry status of no reentering call", "call\nend\nreentry-status=0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "record", c.text);
        EXPECT_THROW(readFixtureCalls(dir / "record"), std::runtime_error);
    }
}

// The first call enters main a second time on another thread and waits for
// it; the call made by that second entry does not reenter again.
TEST(YlnFixtureRecord, ReentersMainOnceAndCombinesTheStatus) {
    static const struct {
        const char* status;
        const char* secondStatus;  // what the host's second entry returns; null: its own call's
        int expected;
    } cases[] = {
        {"0", nullptr, 0}, {"3", "0", 3}, {"3", nullptr, 3}, {"0", "5", 5}, {"3", "5", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("status ") + c.status + ", second entry " +
                     (c.secondStatus ? c.secondStatus : "(its call's)"));
        TempDir dir;
        ProcessOptions options;
        options.env = {{"YLN_FIXTURE_RECORD", dir / "record"},
                       {"YLN_FIXTURE_REENTER", "1"},
                       {"YLN_FIXTURE_STATUS", c.status}};
        if (c.secondStatus) {
            options.env["YLN_HOST_SECOND_STATUS"] = c.secondStatus;
        }
        const ProcessResult r =
            runProcess({YLN_FIXTURE_HOST, YLN_FIXTURE_LIB, "/exe", "arg"}, options);
        EXPECT_EQ(r.exitStatus, c.expected) << r.err;
        EXPECT_EQ(r.out, "second entry: second-entry -x\n");

        const std::vector<FixtureCall> calls = readFixtureCalls(dir / "record");
        ASSERT_EQ(calls.size(), 2u);
        for (const FixtureCall& call : calls) {
            EXPECT_EQ(call.argv, (std::vector<std::string>{"/exe", "arg"}));
        }
        EXPECT_TRUE(calls[0].reentered);
        EXPECT_EQ(calls[0].reentryStatus,
                  c.secondStatus ? std::stoi(c.secondStatus) : std::stoi(c.status));
        EXPECT_FALSE(calls[1].reentered);
    }
}

TEST(YlnFixtureRecord, WithoutReenterTheCallStaysAlone) {
    TempDir dir;
    ProcessOptions options;
    options.env = {{"YLN_FIXTURE_RECORD", dir / "record"}, {"YLN_FIXTURE_REENTER", "true"}};
    const ProcessResult r = runProcess({YLN_FIXTURE_HOST, YLN_FIXTURE_LIB, "/exe"}, options);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::vector<FixtureCall> calls = readFixtureCalls(dir / "record");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].reentered);
    EXPECT_FALSE(calls[0].reentryStatus);
}
