#include "LibraryArch.h"

// The kernel runs this process's code on the machine it was compiled for, an
// ELF machine (e_machine) of the class of its pointers. A machine without an
// entry here (0) is read from the launcher's own ELF header.
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t machine = 62;
#elif defined(__aarch64__)
constexpr std::uint32_t machine = 183;
#elif defined(__i386__)
constexpr std::uint32_t machine = 3;
#elif defined(__arm__)
constexpr std::uint32_t machine = 40;
#elif defined(__riscv)
constexpr std::uint32_t machine = 243;
#elif defined(__powerpc64__)
constexpr std::uint32_t machine = 21;
#elif defined(__s390x__)
constexpr std::uint32_t machine = 22;
#else
constexpr std::uint32_t machine = 0;
#endif

constexpr std::uint32_t elfClass = sizeof(void*) == 8 ? 2 : 1;

}  // namespace

// Without the header, the loader's text stands.
std::optional<BinaryArch::Arch> LibraryArch::running() {
    if (machine != 0) {
        return BinaryArch::Arch{BinaryArch::Format::Elf, machine, elfClass};
    }
    const std::vector<BinaryArch::Arch> own = ownMachines();
    if (own.size() != 1) {
        return std::nullopt;
    }
    return own[0];
}
