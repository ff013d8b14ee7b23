// The values that MacPlatform.h states for macOS, against the system's own
// names: built for macOS only (a cross build included), where a difference
// stops the build.
#include <errno.h>
#include <mach/machine.h>
#include <spawn.h>
#include <sys/sysctl.h>

#include <gtest/gtest.h>

#include "BinaryHeaders.h"
#include "MacPlatform.h"

static_assert(macCpuTypeX86_64 == CPU_TYPE_X86_64, "cputype of x86_64");
static_assert(macSpawnSetExec == POSIX_SPAWN_SETEXEC, "posix_spawn's exec flag");
static_assert(macBadArchError == EBADARCH, "the error of an executable of no machine here");
static_assert(testing_support::cpuArm64 == CPU_TYPE_ARM64, "cputype of arm64");
static_assert(testing_support::subtypeArm64e == CPU_SUBTYPE_ARM64E, "cpusubtype of arm64e");
static_assert(testing_support::subtypeX86_64H == CPU_SUBTYPE_X86_64_H, "cpusubtype of x86_64h");

// Apple silicon answers 0 or 1; a Mac that translates nothing may not know
// the name.
TEST(MacPlatformValues, TheSystemTellsWhetherItTranslatesTheProcess) {
    int translated = -1;
    size_t size = sizeof(translated);
    if (sysctlbyname("sysctl.proc_translated", &translated, &size, nullptr, 0) != 0) {
        EXPECT_EQ(errno, ENOENT);
        return;
    }
    EXPECT_TRUE(translated == 0 || translated == 1) << translated;
}
