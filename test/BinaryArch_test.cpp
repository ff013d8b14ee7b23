#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BinaryArch.h"
#include "BinaryHeaders.h"
#include "LibraryArch.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

// A file as long as the slices of any header here need.
constexpr std::uint64_t longFile = std::uint64_t{1} << 40;

// The names read from bytes at the start of a file of fileSize bytes, joined
// by ", "; empty when none.
std::string namesOf(const std::string& bytes, std::uint64_t fileSize = longFile) {
    std::string text;
    for (const BinaryArch::Arch& arch : BinaryArch::read(bytes, fileSize)) {
        text += (text.empty() ? "" : ", ") + BinaryArch::name(arch);
    }
    return text;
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
        {"ELF 64 LoongArch", elfHeader(258), "loongarch64"},
        {"ELF 32 MIPS", elfHeader(8, Bits::b32, Order::Big), "mips"},
        {"ELF 64 MIPS", elfHeader(8, Bits::b64, Order::Big), "mips64"},
        {"ELF 32 x86-64", elfHeader(elfX86_64, Bits::b32), "x86_64 (32-bit)"},
        {"ELF of a machine without a name", elfHeader(9999), "ELF machine 9999"},
        {"ELF 64 cut short", elfHeader(elfX86_64).substr(0, 63), ""},
        {"ELF 32 cut short", elfHeader(3, Bits::b32).substr(0, 51), ""},
        {"ELF of no class", elfHeader(elfX86_64).replace(4, 1, "\x03"), ""},
        {"ELF of no byte order", elfHeader(elfX86_64).replace(5, 1, "\x00", 1), ""},
        {"Mach-O 64 arm64", machOHeader(cpuArm64, subtypeArm64All), "arm64"},
        {"Mach-O 64 arm64e with its ABI bits", machOHeader(cpuArm64, 0x80000002), "arm64e"},
        {"Mach-O 64 arm64e with its pointer authentication version",
         machOHeader(cpuArm64, 0x81000002), "arm64e"},
        {"Mach-O 64 arm64 v8", machOHeader(cpuArm64, 1), "arm64"},
        {"Mach-O 32 arm64_32", machOHeader(0x0200000c, 1, Bits::b32), "arm64_32"},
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
        {"universal without slices", universalHeaderOfSlices({}), ""},
        {"universal table cut short", fat.substr(0, fat.size() - 1), ""},
        {"universal 64 table cut short", fat64.substr(0, fat64.size() - 1), ""},
        {"universal header cut short", fat.substr(0, 7), ""},
        {"absurd nfat_arch", universalHeader({{cpuArm64, 0}}, Bits::b32, 0xffffffff), ""},
        {"absurd nfat_arch, 64", universalHeader({{cpuArm64, 0}}, Bits::b64, 0x80000000), ""},
        {"nfat_arch of a table that 4 KiB would hold",
         universalHeader(std::vector<std::pair<std::uint32_t, std::uint32_t>>(
             100, {cpuX86_64, subtypeX86_64All})),
         ""},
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
    const auto read = [](const std::string& bytes) {
        return BinaryArch::read(bytes, bytes.size());
    };
    EXPECT_EQ(read(elfHeader(elfAArch64)), (std::vector<Arch>{{Format::Elf, elfAArch64, 2}}));
    EXPECT_EQ(read(elfHeader(3, Bits::b32, Order::Big)), (std::vector<Arch>{{Format::Elf, 3, 1}}));
    EXPECT_EQ(read(machOHeader(cpuArm64, 0x80000002, Bits::b64, Order::Big)),
              (std::vector<Arch>{{Format::MachO, cpuArm64, subtypeArm64e}}));

    // Machines that differ in one field are different machines.
    const Arch arm64{Format::MachO, cpuArm64, subtypeArm64All};
    EXPECT_FALSE((arm64 == Arch{Format::Elf, cpuArm64, subtypeArm64All}));
    EXPECT_FALSE((arm64 == Arch{Format::MachO, cpuX86_64, subtypeArm64All}));
    EXPECT_FALSE((arm64 == Arch{Format::MachO, cpuArm64, subtypeArm64e}));
}

// A universal file holds a few slices, and each of them within the file: a
// file that starts with the same magic number and says otherwise is no
// universal file, whatever its table reads.
TEST(BinaryArch, ReadsAUniversalTableOfFewSlicesWithinTheFile) {
    const auto slices = [](std::size_t count, Bits bits) {
        return universalHeader(
            std::vector<std::pair<std::uint32_t, std::uint32_t>>(count, {cpuArm64, 0}), bits);
    };
    const std::uint64_t beyond32 = std::uint64_t{1} << 32;
    static const struct {
        const char* what;
        std::string bytes;
        std::uint64_t fileSize;
        std::size_t count;
    } cases[] = {
        {"19 slices", slices(19, Bits::b32), sliceBytes * 20, 19},
        {"20 slices", slices(20, Bits::b32), longFile, 0},
        {"19 slices, 64", slices(19, Bits::b64), sliceBytes * 20, 19},
        {"20 slices, 64", slices(20, Bits::b64), longFile, 0},
        {"the last slice ends where the file does", slices(2, Bits::b32), sliceBytes * 3, 2},
        {"the last slice ends a byte past the file", slices(2, Bits::b32), sliceBytes * 3 - 1, 0},
        {"a slice starts past the file", universalHeaderOfSlices({{cpuArm64, 0, 0x5000, 0}}),
         0x4fff, 0},
        {"the same, 64", slices(2, Bits::b64), sliceBytes * 3 - 1, 0},
        {"a slice beyond 4 GiB",
         universalHeaderOfSlices({{cpuArm64, 0, beyond32, 0x4000}}, Bits::b64), beyond32 + 0x4000,
         1},
        {"a slice beyond 4 GiB, a byte too long",
         universalHeaderOfSlices({{cpuArm64, 0, beyond32, 0x4001}}, Bits::b64), beyond32 + 0x4000,
         0},
        {"a slice of more than 4 GiB",
         universalHeaderOfSlices({{cpuArm64, 0, 0x4000, beyond32}}, Bits::b64), beyond32 + 0x3fff,
         0},
        {"offset and size that wrap around",
         universalHeaderOfSlices({{cpuArm64, 0, ~std::uint64_t{0} - 0x3fff, 0x8000}}, Bits::b64),
         ~std::uint64_t{0}, 0},
        {"the second of three past the file",
         universalHeaderOfSlices({{cpuArm64, 0, 0x4000, 0x4000},
                                  {cpuX86_64, 3, 0xc000, 0x4000},
                                  {cpuArm64, 2, 0x8000, 0x4000}}),
         0xc000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BinaryArch::read(c.bytes, c.fileSize).size(), c.count) << c.what;
    }
}

// What the build made for the tests: ELF of this machine here, a universal
// file on macOS, which holds the slice that runs; this test's own executable
// is thin on a Mac where it links an installed GoogleTest.
TEST(BinaryArch, ReadsTheLibrariesTheBuildMakes) {
    const std::optional<BinaryArch::Arch> running = LibraryArch::running();
    ASSERT_TRUE(running);
    const std::vector<BinaryArch::Arch> own = LibraryArch::ownMachines();
    EXPECT_NE(std::find(own.begin(), own.end(), *running), own.end());

    const std::vector<BinaryArch::Arch> archs = LibraryArch::readMachines(YLN_FIXTURE_LIB);
    ASSERT_FALSE(archs.empty());
    EXPECT_NE(std::find(archs.begin(), archs.end(), *running), archs.end());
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
