#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "MacPlatform.h"
#include "RawError.h"
#include "SysInfo.h"
#include "TestSupport.h"

using testing_support::copyExecutable;
using testing_support::errorOf;
using testing_support::makeSymlink;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// A scripted _NSGetExecutablePath: each call takes the next answer and is
// recorded with what it was given.
struct Answer {
    int status;
    uint32_t neededSize;  // stored for a negative status
    std::string path;     // copied for status 0
};

struct Call {
    bool nullBuffer;
    uint32_t size;
    bool operator==(const Call& other) const {
        return nullBuffer == other.nullBuffer && size == other.size;
    }
};

std::deque<Answer> answers;
std::vector<Call> calls;

void script(const std::vector<Answer>& script) {
    answers.assign(script.begin(), script.end());
    calls.clear();
}

uint32_t sizeOf(const std::string& path) {
    return static_cast<uint32_t>(path.size() + 1);
}

}  // namespace

// Linked ahead of applauncher_core, this replaces the Linux stand-in.
extern "C" int _NSGetExecutablePath(char* buf, uint32_t* bufsize) {
    calls.push_back({buf == nullptr, *bufsize});
    if (answers.empty()) {
        ADD_FAILURE() << "_NSGetExecutablePath called once more than expected";
        return 1;
    }
    const Answer answer = answers.front();
    answers.pop_front();
    if (answer.status < 0) {
        *bufsize = answer.neededSize;
    } else if (answer.status == 0) {
        if (*bufsize < sizeOf(answer.path)) {
            ADD_FAILURE() << "a buffer of " << *bufsize << " bytes for " << answer.path;
            return 1;
        }
        std::memcpy(buf, answer.path.c_str(), sizeOf(answer.path));
    }
    return answer.status;
}

TEST(MacSysInfo, GetProcessModulePathAsksForTheSizeFirst) {
    TempDir dir;
    const std::string exe = dir / "Demo.app/Contents/MacOS/Demo";
    writeFile(exe, "exe");
    makeSymlink("Demo.app/Contents/MacOS/Demo", dir / "demo");

    script({{-1, sizeOf(exe), ""}, {0, 0, exe}});
    EXPECT_EQ(SysInfo::getProcessModulePath(), exe);
    EXPECT_EQ(calls, (std::vector<Call>{{true, 0}, {false, sizeOf(exe)}}));

    // The needed size may change between the calls; the buffer follows it.
    const std::string link = dir / "demo";
    script({{-1, 5, ""}, {-1, sizeOf(link), ""}, {0, 0, link}});
    EXPECT_EQ(SysInfo::getProcessModulePath(), dir / "Demo.app/Contents/MacOS/Demo");
    EXPECT_EQ(calls, (std::vector<Call>{{true, 0}, {false, 5}, {false, sizeOf(link)}}));
}

TEST(MacSysInfo, GetProcessModulePathFailsWithoutLooping) {
    TempDir dir;
    const std::string missing = dir / "none";
    const struct {
        const char* what;
        std::vector<Answer> answers;
        std::string message;
    } cases[] = {
        {"positive status at once", {{1, 0, ""}}, "_NSGetExecutablePath() failed"},
        {"positive status with a buffer",
         {{-1, 10, ""}, {2, 0, ""}},
         "_NSGetExecutablePath() failed"},
        {"asks for no room", {{-1, 0, ""}}, "_NSGetExecutablePath() failed"},
        {"asks for no more room", {{-1, 10, ""}, {-1, 10, ""}}, "_NSGetExecutablePath() failed"},
        {"asks for less room", {{-1, 10, ""}, {-1, 4, ""}}, "_NSGetExecutablePath() failed"},
        {"path that does not exist",
         {{-1, sizeOf(missing), ""}, {0, 0, missing}},
         "lstat(" + missing + ") failed. Error: " + std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script(c.answers);
        EXPECT_EQ(errorOf([] { SysInfo::getProcessModulePath(); }), c.message);
        EXPECT_TRUE(answers.empty());
    }
}

// A real process, started in the ways a user can start a launcher: the path
// it reports must lead to its bundle, whatever links and working directory
// were used to start it.
TEST(MacSysInfo, GetProcessModulePathOfAProcessStartedThroughLinks) {
    TempDir dir;
    const std::string exe = dir / "Demo.app/Contents/MacOS/Demo";
    copyExecutable(MODULE_PATH_PROBE, exe);
    makeSymlink("../../../Demo.app/Contents/MacOS/Demo", dir / "usr/local/bin/demo");
    makeSymlink(dir / "links/a", dir / "bin/chain");
    makeSymlink("b", dir / "links/a");
    makeSymlink("../Demo.app/Contents/MacOS/Demo", dir / "links/b");
    makeSymlink("../Demo.app/Contents/MacOS/Demo", dir / "top/demo");

    static const struct {
        const char* what;
        std::string workingDir;  // relative to the test's directory; empty: the test's own
        std::string argv0;       // relative ones count from workingDir
        std::string expected;
    } cases[] = {
        {"directly", "", "@/Demo.app/Contents/MacOS/Demo", "@/Demo.app/Contents/MacOS/Demo"},
        {"relative path from another directory", "Demo.app", "Contents/MacOS/Demo",
         "@/Demo.app/Contents/MacOS/Demo"},
        {"relative link", "", "@/usr/local/bin/demo",
         "@/usr/local/bin/../../../Demo.app/Contents/MacOS/Demo"},
        {"relative link by a relative path", "usr", "local/bin/demo",
         "@/usr/local/bin/../../../Demo.app/Contents/MacOS/Demo"},
        {"relative link in the working directory", "top", "demo",
         "@/top/../Demo.app/Contents/MacOS/Demo"},
        {"chain of absolute and relative links", "usr", "@/bin/chain",
         "@/links/../Demo.app/Contents/MacOS/Demo"},
    };
    const auto at = [&dir](const std::string& text) {
        return text.empty() || text[0] != '@' ? text : dir.path() + text.substr(1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessOptions options;
        options.workingDir = c.workingDir.empty() ? "" : dir / c.workingDir;
        const ProcessResult r = runProcess({at(c.argv0)}, options);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, at(c.expected) + "\n");
    }
}
