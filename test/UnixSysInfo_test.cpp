#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "RawError.h"
#include "SysInfo.h"
#include "TestSupport.h"

using testing_support::errorOf;
using testing_support::makeDirs;
using testing_support::makeSymlink;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// The zero-terminated buffer that getRealPath takes.
std::vector<char> buffer(const std::string& path) {
    std::vector<char> result(path.begin(), path.end());
    result.push_back(0);
    return result;
}

// "@" in text stands for the test's directory.
std::string at(const TempDir& dir, const std::string& text) {
    std::string result;
    for (char c : text) {
        result += (c == '@') ? dir.path() : std::string(1, c);
    }
    return result;
}

// The links n1 to n<count> in dir, each naming the one before it by a
// relative path, and n1 the file f: the path of n<i> passes i links.
void makeChainOfLinks(const TempDir& dir, int count) {
    for (int i = 1; i <= count; ++i) {
        makeSymlink(i == 1 ? "f" : "n" + std::to_string(i - 1), dir / ("n" + std::to_string(i)));
    }
}

// The most links that the system itself follows in one lookup (Linux 40,
// macOS 32), read off a chain of makeChainOfLinks: the last link whose path
// stat still resolves.
int systemLinkLimit(const TempDir& dir, int chainLength) {
    for (int i = 1; i <= chainLength; ++i) {
        struct stat info;
        if (stat((dir / ("n" + std::to_string(i))).c_str(), &info) != 0) {
            EXPECT_EQ(errno, ELOOP) << std::strerror(errno);
            return i - 1;
        }
    }
    ADD_FAILURE() << "the system follows a chain of " << chainLength << " links";
    return chainLength;
}

const int chainLength = 64;

}  // namespace

TEST(UnixSysInfo, GetCommandArgsDropsProcessSerialNumbers) {
    static const struct {
        std::vector<std::string> args;
        SysInfo::CommandArgProgramNameMode mode;
        std::vector<std::string> expected;
    } cases[] = {
        {{"prog", "-psn_0_12345", "a", "-psnx"}, SysInfo::ExcludeProgramName, {"a", "-psnx"}},
        {{"prog", "-psn_0_12345", "a", "-psnx"},
         SysInfo::IncludeProgramName,
         {"prog", "a", "-psnx"}},
        {{"prog", "-PSN_1", "-psn_", "-psn", ""},
         SysInfo::ExcludeProgramName,
         {"-PSN_1", "-psn", ""}},
        {{"-psn_prog", "a"}, SysInfo::IncludeProgramName, {"a"}},
        {{"prog"}, SysInfo::ExcludeProgramName, {}},
        {{"prog"}, SysInfo::IncludeProgramName, {"prog"}},
        {{}, SysInfo::ExcludeProgramName, {}},
        {{}, SysInfo::IncludeProgramName, {}},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& a : c.args) {
            name += " '" + a + "'";
        }
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", argv" + name);
        std::vector<char*> argv;
        for (const std::string& a : c.args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        SysInfo::argc = static_cast<int>(c.args.size());
        SysInfo::argv = argv.data();
        EXPECT_EQ(SysInfo::getCommandArgs(c.mode), c.expected);
        SysInfo::argc = 0;
        SysInfo::argv = nullptr;
    }
}

// The name that the system log and the alert's header show: never empty.
TEST(UnixSysInfo, GetProcessNameIsTheLastComponentOrTheFallback) {
    static const struct {
        std::vector<const char*> args;  // argv without its terminating null
        const char* expected;
    } cases[] = {
        {{"/Applications/Demo.app/Contents/MacOS/Demo", "-x"}, "Demo"},
        {{"Demo"}, "Demo"},
        {{"a\\b"}, "a\\b"},
        {{""}, "applauncher"},
        {{"/Applications/"}, "applauncher"},
        {{"/"}, "applauncher"},
        {{nullptr}, "applauncher"},
        {{}, "applauncher"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no argv[0]" : c.args[0] ? c.args[0] : "null argv[0]");
        std::vector<char*> argv;
        for (const char* a : c.args) {
            argv.push_back(const_cast<char*>(a));
        }
        argv.push_back(nullptr);
        SysInfo::argc = static_cast<int>(c.args.size());
        SysInfo::argv = argv.data();
        EXPECT_STREQ(SysInfo::getProcessName(), c.expected);
        SysInfo::argc = 0;
        SysInfo::argv = nullptr;
    }
}

// Each relative link content counts from the link's own directory, so a
// launcher reached through links finds its real bundle; directories above the
// path are left as they are.
TEST(UnixSysInfo, GetRealPathFollowsTheWholeChainOfLinks) {
    TempDir dir;
    writeFile(dir / "f", "file");
    writeFile(dir / "d2/f", "file");
    makeSymlink(dir / "f", dir / "abs");
    makeSymlink("../f", dir / "sub/rel");
    makeSymlink(dir / "d1/b", dir / "chain");
    makeSymlink("../d2/c", dir / "d1/b");
    makeSymlink("f", dir / "d2/c");
    makeSymlink("d2", dir / "dirlink");
    makeSymlink("/", dir / "root");
    // The longest content whose whole path the system still looks up: about
    // 4,000 bytes on Linux, far beyond a first read of 1,024 bytes; macOS
    // takes no path, nor link content, of 1,024 bytes or more.
    std::string dots;
    while ((dir / (dots + "./f")).size() < PATH_MAX) {
        dots += "./";
    }
    makeSymlink(dots + "f", dir / "long");
    // The longest chain of links that the kernel follows resolves here too.
    makeChainOfLinks(dir, chainLength);
    const std::string longest = "@/n" + std::to_string(systemLinkLimit(dir, chainLength));

    const struct {
        const char* what;
        std::string path;
        std::string expected;
    } cases[] = {
        {"plain file", "@/f", "@/f"},
        {"absolute link", "@/abs", "@/f"},
        {"relative link counts from its own directory", "@/sub/rel", "@/sub/../f"},
        {"chain of absolute and relative links", "@/chain", "@/d1/../d2/f"},
        {"link to a directory", "@/dirlink", "@/d2"},
        {"directory link above the path is kept", "@/dirlink/c", "@/dirlink/f"},
        {"the longest link content", "@/long", "@/" + dots + "f"},
        {"as many links as the system follows", longest, "@/f"},
        {"link to the root", "@/root", "/"},
        {"directory", "@", "@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SysInfo::getRealPath(buffer(at(dir, c.path))), at(dir, c.expected));
    }
}

TEST(UnixSysInfo, GetRealPathReportsBrokenChains) {
    TempDir dir;
    makeSymlink("y", dir / "x");
    makeSymlink("x", dir / "y");
    makeSymlink("self", dir / "self");
    makeSymlink("missing", dir / "dangling");
    writeFile(dir / "f", "file");
    makeChainOfLinks(dir, chainLength);
    const std::string tooMany = "@/n" + std::to_string(systemLinkLimit(dir, chainLength) + 1);
    const std::string noEntry = std::strerror(ENOENT);
    const std::string notDir = std::strerror(ENOTDIR);

    const struct {
        const char* what;
        std::string path;
        std::string message;
    } cases[] = {
        {"missing path", "@/none", "lstat(@/none) failed. Error: " + noEntry},
        {"dangling link", "@/dangling", "lstat(@/missing) failed. Error: " + noEntry},
        {"file used as a directory", "@/f/x", "lstat(@/f/x) failed. Error: " + notDir},
        {"empty path", "", "lstat() failed. Error: " + noEntry},
        {"loop of two", "@/x", "Too many levels of symbolic links in \"@/x\""},
        {"link to itself", "@/self", "Too many levels of symbolic links in \"@/self\""},
        {"one link more than the system follows", tooMany,
         "Too many levels of symbolic links in \"" + tooMany + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf([&] { SysInfo::getRealPath(buffer(at(dir, c.path))); }),
                  at(dir, c.message));
    }
}

// Linux's /proc reports a size of 64 bytes for the links of open files,
// whatever they hold: the content must be read in full all the same. macOS has
// no /proc, and no such links to try.
TEST(UnixSysInfo, GetRealPathReadsLinksLongerThanTheirReportedSize) {
    if (!std::filesystem::is_directory("/proc/self/fd")) {
        GTEST_SKIP() << "no /proc/self/fd on this system";
    }
    TempDir dir;
    const std::string file = dir / (std::string(200, 'd') + "/" + std::string(200, 'f'));
    writeFile(file, "file");
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(SysInfo::getRealPath(buffer(link)), file);
    close(fd);
}

namespace {

// Names that nothing else in the test process uses.
const char* const unsetName = "APPLAUNCHER_SYSINFO_TEST_UNSET";
const char* const emptyName = "APPLAUNCHER_SYSINFO_TEST_EMPTY";
const char* const setName = "APPLAUNCHER_SYSINFO_TEST_SET";

class EnvVariable : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(unsetenv(unsetName), 0);
        ASSERT_EQ(setenv(emptyName, "", 1), 0);
        ASSERT_EQ(setenv(setName, " a=b:\"c\" ", 1), 0);
    }
    void TearDown() override {
        unsetenv(emptyName);
        unsetenv(setName);
    }
};

}  // namespace

TEST_F(EnvVariable, ThrowingFormNeedsTheVariableSet) {
    EXPECT_EQ(SysInfo::getEnvVariable(setName), " a=b:\"c\" ");
    EXPECT_EQ(SysInfo::getEnvVariable(emptyName), "");
    try {
        SysInfo::getEnvVariable(unsetName);
        FAIL() << "no exception for an unset variable";
    } catch (const QvErrorBase& e) {
        EXPECT_STREQ(e.rawMessage(),
                     "getenv(APPLAUNCHER_SYSINFO_TEST_UNSET) failed. Variable not set");
        const std::string what = dynamic_cast<const std::runtime_error&>(e).what();
        EXPECT_NE(what.find(") at getEnvVariable(): getenv("), std::string::npos) << what;
    }
}

TEST_F(EnvVariable, NonThrowingFormFallsBackToTheDefaultOnlyWhenUnset) {
    static const struct {
        const char* name;
        const char* defValue;
        const char* expected;
    } cases[] = {
        {unsetName, "fallback", "fallback"},
        {unsetName, "", ""},
        {emptyName, "fallback", ""},
        {setName, "fallback", " a=b:\"c\" "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " default \"" + c.defValue + "\"");
        EXPECT_EQ(SysInfo::getEnvVariable(std::nothrow, c.name, c.defValue), c.expected);
    }
}
