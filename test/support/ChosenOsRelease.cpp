#include "ChosenOsRelease.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "MacPlatform.h"

namespace {

std::optional<std::string> chosen = std::string("24.0.0");
std::atomic<int> reads{0};

}  // namespace

namespace testing_support {

void chooseOsRelease(const std::optional<std::string>& release) {
    chosen = release;
}

int osReleaseReads() {
    return reads.load();
}

}  // namespace testing_support

extern "C" int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void*, size_t) {
    if (std::strcmp(name, "kern.osrelease") != 0) {
        errno = ENOENT;
        return -1;
    }
    ++reads;
    if (!chosen) {
        errno = ENOENT;
        return -1;
    }
    if (*oldlenp < chosen->size() + 1) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(oldp, chosen->c_str(), chosen->size() + 1);
    *oldlenp = chosen->size() + 1;
    return 0;
}
