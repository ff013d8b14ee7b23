// The package file reader on arbitrary bytes: the name must be the bytes up
// to the first line feed, exactly, with the application directory given with
// or without a trailing separator.
//
// Input: the whole content of ".package", written to one directory of this
// process that every run reuses.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "Log.h"
#include "PackageFile.h"

namespace {

// Keeps the reader's trace records, built as usual, off standard output.
class DiscardingAppender : public LogAppender {
public:
    void append(const LogEvent&) override {}
};

DiscardingAppender discardingAppender;
std::string appDir;
std::string packagePath;

void removeAppDir() {
    std::remove(packagePath.c_str());
    rmdir(appDir.c_str());
}

void writePackageFile(const std::string& content) {
    std::FILE* file = std::fopen(packagePath.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(content.data(), 1, content.size(), file) == content.size());
    FUZZ_CHECK(std::fclose(file) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Logger::defaultLogger().setAppender(&discardingAppender);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_packagefile.XXXXXX";
    FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr);
    appDir = pattern;
    packagePath = appDir + "/.package";
    std::atexit(removeAppDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    writePackageFile(content);

    const std::string expected = content.substr(0, content.find('\n'));
    FUZZ_CHECK(PackageFile::loadFromAppDir(appDir).packageName() == expected);
    FUZZ_CHECK(PackageFile::loadFromAppDir(appDir + "/").packageName() == expected);
    return 0;
}
