#ifndef APPLAUNCHER_BINARYHEADERS_H
#define APPLAUNCHER_BINARYHEADERS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The first bytes of executable files, made by hand as their formats lay them
// out, for files of machines that no compiler here builds for.
namespace testing_support {

enum class Bits { b32, b64 };
enum class Order { Little, Big };

// A complete ELF header of a shared object (52 or 64 bytes) for e_machine.
std::string elfHeader(std::uint16_t machine, Bits bits = Bits::b64, Order order = Order::Little);

// A complete Mach-O header of a dynamic library (28 or 32 bytes) with no load
// commands.
std::string machOHeader(std::uint32_t cputype, std::uint32_t cpusubtype, Bits bits = Bits::b64,
                        Order order = Order::Little);

// One slice of a universal file: its machine and where it lies in the file.
struct Slice {
    std::uint32_t cputype;
    std::uint32_t cpusubtype;
    std::uint64_t offset;
    std::uint64_t size;
};

// A universal header with one table entry per slice, 32-bit (FAT_MAGIC) or
// 64-bit (FAT_MAGIC_64) entries; nfat_arch is count when given, else the
// number of entries. The slices are not included.
std::string universalHeaderOfSlices(const std::vector<Slice>& slices, Bits bits = Bits::b32,
                                    std::int64_t count = -1);

// The same for slices of sliceBytes each, one per (cputype, cpusubtype), one
// after the other from sliceBytes on: a file of n of them ends at
// sliceBytes * (n + 1).
constexpr std::uint64_t sliceBytes = 0x4000;
std::string universalHeader(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& archs,
                            Bits bits = Bits::b32, std::int64_t count = -1);

// Mach-O cputypes and cpusubtypes that the tests name.
constexpr std::uint32_t cpuX86_64 = 0x01000007;
constexpr std::uint32_t cpuArm64 = 0x0100000c;
constexpr std::uint32_t subtypeX86_64All = 3;
constexpr std::uint32_t subtypeX86_64H = 8;
constexpr std::uint32_t subtypeArm64All = 0;
constexpr std::uint32_t subtypeArm64e = 2;
// ELF machines.
constexpr std::uint16_t elfX86_64 = 62;
constexpr std::uint16_t elfAArch64 = 183;

}  // namespace testing_support

#endif
