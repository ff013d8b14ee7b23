#include <cerrno>

#include "MacPlatform.h"

// This system keeps no value under macOS's names. The launcher asks only
// whether Rosetta 2 translates it, and nothing translates code here.
extern "C" int sysctlbyname(const char*, void*, size_t*, void*, size_t) {
    errno = ENOENT;
    return -1;
}
