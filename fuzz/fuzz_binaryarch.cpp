// The header reader on arbitrary bytes: it must neither crash nor read past
// them, name every machine it reads, read fewer slices than a universal file
// holds, and give the same machines once more bytes follow a header it read,
// and for any longer file. The decision takes what it read in every
// situation.
//
// Input: a whole runtime library file, which the reader also sees as the
// start of the longest file there is.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BinaryArch.h"
#include "FuzzSupport.h"
#include "LibraryArch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<BinaryArch::Arch> whole = BinaryArch::read(bytes, size);
    const std::vector<BinaryArch::Arch> archs = BinaryArch::read(bytes, UINT64_MAX);
    FUZZ_CHECK(whole.empty() || whole == archs);
    FUZZ_CHECK(archs.size() < BinaryArch::sliceLimit);
    for (const BinaryArch::Arch& arch : archs) {
        FUZZ_CHECK(!BinaryArch::name(arch).empty());
    }
    if (!whole.empty()) {
        FUZZ_CHECK(BinaryArch::read(bytes + std::string(64, '\xff'), size + 64) == whole);
    }

    using LibraryArch::Translation;
    static const BinaryArch::Arch runs[] = {
        {BinaryArch::Format::MachO, 0x0100000c, 0},
        {BinaryArch::Format::MachO, 0x01000007, 3},
        {BinaryArch::Format::Elf, 62, 2},
    };
    // The launcher as built, and thin ones of either Mac.
    static const LibraryArch::Launcher launchers[] = {
        {{runs[0], runs[1]}, false}, {{runs[0]}, false}, {{runs[1]}, true}, {{}, true}};
    for (const BinaryArch::Arch& running : runs) {
        for (Translation translation :
             {Translation::Unavailable, Translation::Native, Translation::Translated}) {
            for (const LibraryArch::Launcher& launcher : launchers) {
                const LibraryArch::Decision decision =
                    LibraryArch::decide(running, translation, archs, launcher, true);
                FUZZ_CHECK((decision.action == LibraryArch::Action::Explain) !=
                           decision.text.empty());
            }
        }
    }
    return 0;
}
