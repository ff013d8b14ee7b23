#include <sys/auxv.h>

#include <cstring>

#include "MacPlatform.h"

// The kernel hands every process the file name it was executed with, which is
// what macOS reports too: as given, neither made absolute nor resolved.
extern "C" int _NSGetExecutablePath(char* buf, uint32_t* bufsize) {
    const char* path = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!path) {
        return 1;
    }
    const uint32_t needed = static_cast<uint32_t>(std::strlen(path) + 1);
    if (*bufsize < needed) {
        *bufsize = needed;
        return -1;
    }
    std::memcpy(buf, path, needed);
    return 0;
}
