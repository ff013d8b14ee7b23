#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "MacPlatform.h"
#include "TestSupport.h"

using testing_support::ScopedEnv;

namespace {

// kern.osrelease read into a buffer of bufferSize bytes: the text before its
// terminating zero and the size stored, or "errno <n>".
std::string readRelease(size_t bufferSize) {
    std::vector<char> buffer(bufferSize, 'x');
    size_t size = bufferSize;
    errno = 0;
    if (sysctlbyname("kern.osrelease", buffer.data(), &size, nullptr, 0) != 0) {
        return "errno " + std::to_string(errno);
    }
    if (size == 0 || buffer[size - 1] != '\0') {
        return "no terminating zero";
    }
    return std::string(buffer.data()) + " in " + std::to_string(size);
}

}  // namespace

// The stand-in keeps the macOS contract for the one value it knows: the
// kernel's release, with its terminating zero, that of a macOS of today
// unless APPLAUNCHER_KERN_OSRELEASE names another; ENOMEM for a buffer that
// does not hold it, ENOENT for any other name, Rosetta 2's among them.
TEST(Sysctl, ServesTheKernelsReleaseAlone) {
    {
        const ScopedEnv unset("APPLAUNCHER_KERN_OSRELEASE", std::nullopt);
        EXPECT_EQ(readRelease(256), "24.0.0 in 7");
        EXPECT_EQ(readRelease(7), "24.0.0 in 7");
        EXPECT_EQ(readRelease(6), "errno " + std::to_string(ENOMEM));
    }
    {
        const ScopedEnv chosen("APPLAUNCHER_KERN_OSRELEASE", "17.7.0");
        EXPECT_EQ(readRelease(256), "17.7.0 in 7");
    }
    int translated = 7;
    size_t size = sizeof translated;
    errno = 0;
    EXPECT_EQ(sysctlbyname("sysctl.proc_translated", &translated, &size, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(translated, 7);
}
