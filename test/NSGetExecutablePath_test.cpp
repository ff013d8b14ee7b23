#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MacPlatform.h"

namespace {

std::string realPath(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? resolved : std::string("(unresolved) ") + path;
}

}  // namespace

// The stand-in keeps the macOS contract: a buffer too small, the null one
// included, is answered with -1 and the size it needs; a buffer large enough
// gets the path of this very executable.
TEST(NSGetExecutablePath, AnswersTheSizeThenThePath) {
    uint32_t size = 0;
    ASSERT_EQ(_NSGetExecutablePath(nullptr, &size), -1);
    ASSERT_GT(size, 1u);
    const uint32_t needed = size;

    std::vector<char> tooSmall(needed - 1, 'x');
    size = static_cast<uint32_t>(tooSmall.size());
    EXPECT_EQ(_NSGetExecutablePath(tooSmall.data(), &size), -1);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(std::string(tooSmall.begin(), tooSmall.end()), std::string(needed - 1, 'x'));

    for (const uint32_t bufferSize : {needed, needed + 10}) {
        SCOPED_TRACE(bufferSize);
        std::vector<char> buffer(bufferSize, 'x');
        size = bufferSize;
        ASSERT_EQ(_NSGetExecutablePath(buffer.data(), &size), 0);
        EXPECT_EQ(buffer[needed - 1], 0);
        EXPECT_EQ(std::string(buffer.data()).size(), needed - 1);
        EXPECT_EQ(realPath(buffer.data()), realPath("/proc/self/exe"));
    }
}
