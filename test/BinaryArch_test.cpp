#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BinaryArch.h"
#include "BinaryHeaders.h"
#include "LibraryArch.h"
#include "SysInfo.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

// The names read from bytes, joined by ", "; empty when none.
std::string namesOf(const std::string& bytes) {
    std::string text;
    for (const BinaryArch::Arch& arch : BinaryArch::read(bytes)) {
        text += (text.empty() ? "" : ", ") + BinaryArch::name(arch);
    }
    return text;
}

// A universal header of count x86_64 slices, then padding to size bytes.
std::string manySlices(std::size_t count, std::size_t size) {
    std::string bytes = universalHeader(
        std::vector<std::pair<std::uint32_t, std::uint32_t>>(count, {cpuX86_64, subtypeX86_64All}));
    bytes.resize(std::max(bytes.size(), size), '\0');
    return bytes;
}

// The slices of the build's libraries, sorted: one universal file on macOS;
// here an ELF file of the one machine.
#ifdef __APPLE__
const char* const builtSlices = "arm64, x86_64";
#else
const char* const builtSlices = nullptr;
#endif

}  // namespace

TEST(BinaryArch, ReadsTheMachinesOfEachHeader) {
    const std::string fat = universalHeader({{cpuX86_64, subtypeX86_64All}, {cpuArm64, 0}});
    const std::string fat64 =
        universalHeader({{cpuArm64, 0x80000000 | subtypeArm64e}, {cpuX86_64, 3}}, Bits::b64);
    static const struct {
        const char* what;
        std::string bytes;
        std::string names;
    } cases[] = {
        {"ELF 64 x86-64", elfHeader(elfX86_64), "x86_64"},
        {"ELF 64 AArch64", elfHeader(elfAArch64), "aarch64"},
        {"ELF 32 i386", elfHeader(3, Bits::b32), "i386"},
        {"ELF 64 big-endian", elfHeader(22, Bits::b64, Order::Big), "s390x"},
        {"ELF 32 big-endian", elfHeader(20, Bits::b32, Order::Big), "ppc"},
        {"ELF 64 RISC-V", elfHeader(243), "riscv64"},
        {"ELF 32 MIPS", elfHeader(8, Bits::b32, Order::Big), "mips"},
        {"ELF 64 MIPS", elfHeader(8, Bits::b64), "mips64"},
        {"ELF 32 x86-64", elfHeader(elfX86_64, Bits::b32), "x86_64 (32-bit)"},
        {"ELF of a machine without a name", elfHeader(9999), "ELF machine 9999"},
        {"ELF 64 cut short", elfHeader(elfX86_64).substr(0, 63), ""},
        {"ELF 32 cut short", elfHeader(3, Bits::b32).substr(0, 51), ""},
        {"ELF of no class", elfHeader(elfX86_64).replace(4, 1, "\x03"), ""},
        {"ELF of no byte order", elfHeader(elfX86_64).replace(5, 1, "\x00", 1), ""},
        {"Mach-O 64 arm64", machOHeader(cpuArm64, subtypeArm64All), "arm64"},
        {"Mach-O 64 arm64e with its ABI bits", machOHeader(cpuArm64, 0x80000002), "arm64e"},
        {"Mach-O 64 x86_64", machOHeader(cpuX86_64, subtypeX86_64All), "x86_64"},
        {"Mach-O 64 x86_64h", machOHeader(cpuX86_64, subtypeX86_64H), "x86_64h"},
        {"Mach-O 32 i386", machOHeader(7, 3, Bits::b32), "i386"},
        {"Mach-O 32 big-endian", machOHeader(18, 0, Bits::b32, Order::Big), "ppc"},
        {"Mach-O 64 big-endian", machOHeader(0x01000012, 0, Bits::b64, Order::Big), "ppc64"},
        {"Mach-O of a CPU without a name", machOHeader(99, 0), "CPU type 99"},
        {"Mach-O 64 cut short", machOHeader(cpuArm64, 0).substr(0, 31), ""},
        {"Mach-O 32 cut short", machOHeader(7, 3, Bits::b32).substr(0, 27), ""},
        {"universal", fat, "x86_64, arm64"},
        {"universal 64", fat64, "arm64e, x86_64"},
        {"universal without slices", universalHeader({}), ""},
        {"universal table cut short", fat.substr(0, fat.size() - 1), ""},
        {"universal 64 table cut short", fat64.substr(0, fat64.size() - 1), ""},
        {"universal header cut short", fat.substr(0, 7), ""},
        {"absurd nfat_arch", universalHeader({{cpuArm64, 0}}, Bits::b32, 0xffffffff), ""},
        {"absurd nfat_arch, 64", universalHeader({{cpuArm64, 0}}, Bits::b64, 0x80000000), ""},
        {"shell script", "#!/bin/sh\nexit 0\n", ""},
        {"three bytes",
         "\x7f"
         "EL",
         ""},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(namesOf(c.bytes), c.names) << c.what;
    }
}

TEST(BinaryArch, KeepsTheFieldsThatTellMachinesApart) {
    using BinaryArch::Arch;
    using BinaryArch::Format;
    EXPECT_EQ(BinaryArch::read(elfHeader(elfAArch64)),
              (std::vector<Arch>{{Format::Elf, elfAArch64, 2}}));
    EXPECT_EQ(BinaryArch::read(elfHeader(3, Bits::b32, Order::Big)),
              (std::vector<Arch>{{Format::Elf, 3, 1}}));
    EXPECT_EQ(BinaryArch::read(machOHeader(cpuArm64, 0x80000002, Bits::b64, Order::Big)),
              (std::vector<Arch>{{Format::MachO, cpuArm64, subtypeArm64e}}));

    // Machines that differ in one field are different machines.
    const Arch arm64{Format::MachO, cpuArm64, subtypeArm64All};
    EXPECT_FALSE((arm64 == Arch{Format::Elf, cpuArm64, subtypeArm64All}));
    EXPECT_FALSE((arm64 == Arch{Format::MachO, cpuX86_64, subtypeArm64All}));
    EXPECT_FALSE((arm64 == Arch{Format::MachO, cpuArm64, subtypeArm64e}));
}

// The whole table within the first 4 KiB, as the system's loader wants it:
// 204 entries of 20 bytes fit after the 8 of the header, 205 do not, however
// many bytes follow.
TEST(BinaryArch, ReadsAUniversalTableWithinTheHeaderBytesOnly) {
    EXPECT_EQ(BinaryArch::read(manySlices(204, 8192)).size(), 204u);
    EXPECT_TRUE(BinaryArch::read(manySlices(205, 8192)).empty());
}

// What the build made for the tests: ELF of this machine here, a universal
// file on macOS, which holds the slice that runs; this test's own executable
// is thin on a Mac where it links an installed GoogleTest.
TEST(BinaryArch, ReadsTheLibrariesTheBuildMakes) {
    const std::vector<BinaryArch::Arch> own =
        BinaryArch::read(readFile(SysInfo::getProcessModulePath()));
    EXPECT_NE(std::find(own.begin(), own.end(), LibraryArch::running()), own.end());

    const std::vector<BinaryArch::Arch> archs = BinaryArch::read(readFile(YLN_FIXTURE_LIB));
    ASSERT_FALSE(archs.empty());
    EXPECT_NE(std::find(archs.begin(), archs.end(), LibraryArch::running()), archs.end());
    std::vector<std::string> names;
    for (const BinaryArch::Arch& arch : archs) {
        names.push_back(BinaryArch::name(arch));
        EXPECT_EQ(names.back().find(' '), std::string::npos) << names.back();
    }
    if (builtSlices) {
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names.size() == 2 ? names[0] + ", " + names[1] : "", builtSlices);
    }
}
