// The package file reader on arbitrary bytes: the name must be the bytes up
// to the first line feed, exactly, with the application directory given with
// or without a trailing separator.
//
// Input: the whole content of ".package", written to one directory of this
// process that every run reuses.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FileUtils.h"
#include "FuzzSupport.h"
#include "PackageFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    discardLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string& path = scratchFile(".package");
    writeFile(path, content);

    const std::string appDir = FileUtils::dirname(path);
    const std::string expected = content.substr(0, content.find('\n'));
    FUZZ_CHECK(PackageFile::loadFromAppDir(appDir).packageName() == expected);
    FUZZ_CHECK(PackageFile::loadFromAppDir(appDir + "/").packageName() == expected);
    return 0;
}
