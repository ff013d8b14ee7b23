#ifndef APPLAUNCHER_BINARYARCH_H
#define APPLAUNCHER_BINARYARCH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which machines an executable or library file is built for, read from the
// bytes at its start: nothing but the header, so that a short read of a file
// that the loader refused is enough to tell why.
namespace BinaryArch {

enum class Format { Elf, MachO };

// One machine: for ELF, type is e_machine and subtype the class (1 for 32
// bits, 2 for 64 bits); for Mach-O, the cputype and the cpusubtype without
// its capability bits (the top eight).
struct Arch {
    Format format;
    std::uint32_t type;
    std::uint32_t subtype;

    bool operator==(const Arch& other) const {
        return format == other.format && type == other.type && subtype == other.subtype;
    }
};

// The most bytes of a file that a header takes: a reader needs no more.
constexpr std::size_t headerBytes = 4096;

// A universal file holds a few slices, fewer than this: a file that starts
// with the universal magic but counts as many or more is something else.
constexpr std::uint32_t sliceLimit = 20;

// The machines that the header at the start of bytes names, where bytes is the
// start of a file of fileSize bytes, in the file's order: one for an ELF file
// or a thin Mach-O file (32 or 64 bits, either byte order), one per slice of a
// universal file (its 32-bit or 64-bit table). Empty for anything else: a
// header or table that bytes holds only in part, a universal header of
// sliceLimit slices or more, or one with a slice that ends past fileSize.
// Never throws but std::bad_alloc.
std::vector<Arch> read(std::string_view bytes, std::uint64_t fileSize);

// The machine's usual name on its own system: uname's on Linux ("x86_64",
// "aarch64"), the compiler's -arch on macOS ("x86_64", "arm64", "arm64e").
// An ELF machine of the other width adds " (32-bit)" or " (64-bit)";
// "ELF machine <n>" and "CPU type <n>" for the ones without a name here.
std::string name(const Arch& arch);

}  // namespace BinaryArch

#endif
