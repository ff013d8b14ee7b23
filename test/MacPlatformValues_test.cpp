// The values that MacPlatform.h states for macOS, against the system's own
// names: built for macOS only (a cross build included), where a difference
// stops the build; and what the system answers to the calls it declares.
#include <bsm/audit.h>
#include <errno.h>
#include <mach/machine.h>
#include <spawn.h>
#include <sys/sysctl.h>

#include <gtest/gtest.h>

#include <cstring>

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

// A number made as CoreFoundation makes those of an Info.plist, here from a
// 32-bit integer (CoreFoundation's type 3); the launcher itself only reads
// them.
extern "C" CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType,
                                      const void* valuePtr);
const CFNumberType sInt32Type = 3;

// What the launcher asks of an Info.plist's strings and numbers, as
// CoreFoundation answers it: their types, a string that fits the buffer and
// one that does not, an integer read as a double.
TEST(MacPlatformValues, CoreFoundationReadsStringsAndNumbersAsTheSeamSays) {
    const auto string = [](const char* text) {
        return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text),
                                       static_cast<CFIndex>(std::strlen(text)),
                                       kCFStringEncodingUTF8, false);
    };
    const CFStringRef yes = string("YES");
    const CFStringRef longer = string("YES, yes");
    ASSERT_TRUE(yes && longer);
    EXPECT_EQ(CFGetTypeID(yes), CFStringGetTypeID());
    EXPECT_NE(CFStringGetTypeID(), CFBooleanGetTypeID());
    char word[8];
    ASSERT_TRUE(CFStringGetCString(yes, word, sizeof(word), kCFStringEncodingUTF8));
    EXPECT_STREQ(word, "YES");
    EXPECT_FALSE(CFStringGetCString(longer, word, sizeof(word), kCFStringEncodingUTF8));

    const int32_t seven = 7;
    const CFNumberRef number = CFNumberCreate(nullptr, sInt32Type, &seven);
    ASSERT_TRUE(number);
    EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
    EXPECT_NE(CFNumberGetTypeID(), CFStringGetTypeID());
    double read = 0;
    EXPECT_TRUE(CFNumberGetValue(number, kCFNumberDoubleType, &read));
    EXPECT_EQ(read, 7.0);
    for (const CFTypeRef object : {CFTypeRef(yes), CFTypeRef(longer), CFTypeRef(number)}) {
        CFRelease(object);
    }
}

// The session that the alert asks about is the caller's own: the one that the
// kernel's audit information gives this process, with its flags as the
// attribute bits. Another session id would ask about another session, or
// fail, and a Finder start would never see its alert.
TEST(MacPlatformValues, TheCallersSessionIsTheSessionOfThisProcess) {
    auditinfo_addr_t audit{};
    ASSERT_EQ(getaudit_addr(&audit, sizeof(audit)), 0) << std::strerror(errno);
    SecuritySessionId session = 0;
    SessionAttributeBits attributes = 0;
    ASSERT_EQ(SessionGetInfo(callerSecuritySession, &session, &attributes), errSessionSuccess);
    EXPECT_EQ(session, static_cast<SecuritySessionId>(audit.ai_asid));
    EXPECT_EQ(attributes, static_cast<SessionAttributeBits>(audit.ai_flags));
}
