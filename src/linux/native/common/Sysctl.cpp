#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "MacPlatform.h"

// This system keeps no value under macOS's names but one: the kernel's
// release, kern.osrelease, from which the launcher learns whether the
// no-SIGPIPE switch is sound. It is that of a macOS of today (24.0.0, macOS
// 15), unless APPLAUNCHER_KERN_OSRELEASE names another, so that a test can
// start the launcher as it runs on a macOS before 10.14.6. Nothing translates
// code here: the question whether Rosetta 2 does finds no value.
extern "C" int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void*, size_t) {
    if (std::strcmp(name, "kern.osrelease") != 0) {
        errno = ENOENT;
        return -1;
    }
    const char* chosen = std::getenv("APPLAUNCHER_KERN_OSRELEASE");
    const std::string release = chosen ? chosen : "24.0.0";
    if (*oldlenp < release.size() + 1) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(oldp, release.c_str(), release.size() + 1);
    *oldlenp = release.size() + 1;
    return 0;
}
