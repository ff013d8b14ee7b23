#include "LibraryArch.h"

// The kernel runs this process's code on the machine it was compiled for, an
// ELF machine (e_machine) of the class of its pointers.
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
#error "name this machine's ELF e_machine"
#endif

constexpr std::uint32_t elfClass = sizeof(void*) == 8 ? 2 : 1;

}  // namespace

BinaryArch::Arch LibraryArch::running() {
    return BinaryArch::Arch{BinaryArch::Format::Elf, machine, elfClass};
}
