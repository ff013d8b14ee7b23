// The launcher on a Linux machine that LinuxRunningArch's table does not
// name: its source, compiled here as for such a machine, learns the machine
// from the launcher's own ELF header, the file that this test's
// _NSGetExecutablePath names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BinaryArch.h"
#include "BinaryHeaders.h"
#include "LibraryArch.h"
#include "TestSupport.h"

// None of the table's machines.
#undef __x86_64__
#undef __aarch64__
#undef __i386__
#undef __arm__
#undef __riscv
#undef __powerpc64__
#undef __s390x__
#include "LinuxRunningArch.cpp"

using namespace testing_support;
using BinaryArch::Arch;
using BinaryArch::Format;

namespace {

// The launcher's own file; none when empty.
std::string launcherPath;

}  // namespace

extern "C" int _NSGetExecutablePath(char* buf, uint32_t* bufsize) {
    if (launcherPath.empty()) {
        return 1;
    }
    const uint32_t needed = static_cast<uint32_t>(launcherPath.size() + 1);
    if (*bufsize < needed) {
        *bufsize = needed;
        return -1;
    }
    std::memcpy(buf, launcherPath.c_str(), needed);
    return 0;
}

TEST(LinuxRunningArch, ReadsAMachineWithoutAnEntryFromItsOwnHeader) {
    TempDir dir;
    static const struct {
        const char* what;
        std::string header;
        std::optional<Arch> running;
    } cases[] = {
        {"ELF 64 LoongArch", elfHeader(258), Arch{Format::Elf, 258, 2}},
        {"ELF 32 big-endian MIPS", elfHeader(8, Bits::b32, Order::Big), Arch{Format::Elf, 8, 1}},
        {"ELF cut short", elfHeader(258).substr(0, 40), std::nullopt},
        {"universal file of two machines",
         universalHeader({{cpuArm64, subtypeArm64All}, {cpuX86_64, subtypeX86_64All}}) +
             std::string(sliceBytes * 3, '\0'),
         std::nullopt},
        {"script", "#!/bin/sh\n", std::nullopt},
    };
    for (const auto& c : cases) {
        launcherPath = dir / "applauncher";
        writeFile(launcherPath, c.header);
        EXPECT_EQ(LibraryArch::running(), c.running) << c.what;
    }

    launcherPath.clear();
    EXPECT_EQ(LibraryArch::running(), std::nullopt);

    // This test's own file, through the link that the kernel keeps.
    launcherPath = "/proc/self/exe";
    const std::optional<Arch> own = LibraryArch::running();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->format, Format::Elf);
    EXPECT_EQ(own->subtype, sizeof(void*) == 8 ? 2u : 1u);
}
