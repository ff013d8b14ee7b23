#include "LibraryArch.h"

// Each slice of the universal launcher is compiled on its own, and the system
// runs one of them: the code knows which. A process under Rosetta 2 runs the
// x86_64 slice.
namespace {

#if defined(__arm64e__)
constexpr BinaryArch::Arch slice{BinaryArch::Format::MachO, 0x0100000c, 2};
#elif defined(__arm64__)
constexpr BinaryArch::Arch slice{BinaryArch::Format::MachO, 0x0100000c, 0};
#elif defined(__x86_64__)
constexpr BinaryArch::Arch slice{BinaryArch::Format::MachO, 0x01000007, 3};
#else
#error "a slice for a machine that macOS runs: arm64, arm64e or x86_64"
#endif

}  // namespace

std::optional<BinaryArch::Arch> LibraryArch::running() {
    return slice;
}
