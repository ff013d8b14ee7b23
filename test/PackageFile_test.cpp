#include "PackageFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FailingStream.h"
#include "Log.h"
#include "LogRecorder.h"
#include "RawError.h"
#include "TestSupport.h"

using namespace std::string_literals;
using testing_support::callInChild;
using testing_support::errorOf;
using testing_support::makeDirs;
using testing_support::openFailingStream;
using testing_support::RecordDefaultLogger;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// What reached the default logger, as "<LEVEL> <function>: <message>".
std::vector<std::string> recordsOf(const RecordDefaultLogger& log) {
    std::vector<std::string> records;
    for (const LogEvent& event : log.recorder.events) {
        records.push_back(event.levelName + " " + event.functionName + ": " + event.message);
    }
    return records;
}

std::string readRecord(const std::string& path) {
    return "TRACE loadFromAppDir: Read \"" + path + "\" package file";
}

std::string nameRecord(const std::string& name) {
    return "TRACE loadFromAppDir: Package name is [" + name + "]";
}

}  // namespace

TEST(PackageFile, NameIsTheFirstLineAsStored) {
    static const struct {
        const char* name;
        std::string bytes;
        std::string packageName;
        bool nameLogged;
    } cases[] = {
        {"line feed", "Sample App\n", "Sample App", true},
        {"no line feed", "Sample App", "Sample App", true},
        {"two lines", "Sample App\nsecond\n", "Sample App", true},
        {"blanks and CR kept", " Sample App \r\n", " Sample App \r", true},
        {"NUL byte kept", "Sample\0App\n"s, "Sample\0App"s, true},
        {"empty first line", "\nSample App", "", true},
        {"longer than one read", "Demo\n" + std::string(20000, 'x'), "Demo", true},
        {"empty file", "", "", false},
    };
    TempDir dir;
    const std::string path = dir / ".package";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        RecordDefaultLogger log;

        const PackageFile file = PackageFile::loadFromAppDir(dir.path());

        EXPECT_EQ(file.packageName(), c.packageName);
        std::vector<std::string> expected{readRecord(path)};
        if (c.nameLogged) {
            expected.push_back(nameRecord(c.packageName));
        }
        EXPECT_EQ(recordsOf(log), expected);
    }
}

TEST(PackageFile, AbsentFileIsAnEmptyNameAndNoRecord) {
    TempDir dir;
    RecordDefaultLogger log;
    EXPECT_EQ(PackageFile::loadFromAppDir(dir.path()).packageName(), "");
    EXPECT_EQ(PackageFile::loadFromAppDir(dir / "missing").packageName(), "");
    EXPECT_TRUE(recordsOf(log).empty());
}

TEST(PackageFile, TrailingSlashOfTheAppDirGivesTheSamePath) {
    TempDir dir;
    writeFile(dir / "app/.package", "Demo\n");
    RecordDefaultLogger log;

    EXPECT_EQ(PackageFile::loadFromAppDir(dir / "app/").packageName(), "Demo");

    EXPECT_EQ(recordsOf(log),
              (std::vector<std::string>{readRecord(dir / "app/.package"), nameRecord("Demo")}));
}

// A ".package" that is a directory exists but has no line to read.
TEST(PackageFile, DirectoryNamedPackageGivesAnEmptyName) {
    TempDir dir;
    makeDirs(dir / ".package");
    RecordDefaultLogger log;

    EXPECT_EQ(PackageFile::loadFromAppDir(dir.path()).packageName(), "");

    EXPECT_EQ(recordsOf(log), std::vector<std::string>{readRecord(dir / ".package")});
}

// Neither waits for a writer nor reads without end.
TEST(PackageFile, SpecialFilesAreRefused) {
    TempDir dir;
    testing_support::makeFifo(dir / "fifo/.package");
    testing_support::makeSymlink("/dev/zero", dir / "zero/.package");
    static const struct {
        const char* dir;
        const char* kind;
    } cases[] = {
        {"fifo", "FIFO"},
        {"zero", "character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(errorOf([&] { PackageFile::loadFromAppDir(dir / c.dir); }),
                  "Error opening \"" + dir / c.dir + "/.package\" file: not a regular file but a " +
                      c.kind);
    }
}

TEST(PackageFile, FileThatCannotBeOpenedFails) {
    TempDir dir;
    const std::string path = dir / ".package";
    testing_support::writeFileOthersCannotRead(dir, path, "Demo\n");
    RecordDefaultLogger log;

    const std::string message = callInChild(
        [&] { return errorOf([&] { PackageFile::loadFromAppDir(dir.path()); }); }, true);

    EXPECT_EQ(message, "Error opening \"" + path + "\" file: " + std::strerror(EACCES));
}

// A read that fails before the first line ends gives no name, whatever of the
// line arrived; one that fails after it does not matter.
TEST(PackageFile, ReadThatFailsWithinTheLineGivesNoName) {
    const struct {
        const char* what;
        FileUtils::FileHandle file;
        std::optional<std::string> line;
    } cases[] = {
        {"after the line", openFailingStream("Demo\nmore", EIO), "Demo"},
        {"within the line", openFailingStream("Demo", EIO), std::nullopt},
        {"at once", openFailingStream("", EIO), std::nullopt},
        {"once, then the rest", testing_support::openStreamFailingOnce("De", EIO, "mo\n"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PackageFile::readFirstLine(c.file.get()), c.line);
    }
}
