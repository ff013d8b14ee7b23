#include "BinaryArch.h"

namespace BinaryArch {

namespace {

enum class ByteOrder { Little, Big };

std::uint32_t load32(std::string_view bytes, std::size_t at, ByteOrder order) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t byte = static_cast<unsigned char>(bytes[at + i]);
        value |= order == ByteOrder::Little ? byte << (8 * i) : byte << (8 * (3 - i));
    }
    return value;
}

std::uint64_t load64(std::string_view bytes, std::size_t at) {
    return std::uint64_t{load32(bytes, at, ByteOrder::Big)} << 32 |
           load32(bytes, at + 4, ByteOrder::Big);
}

std::uint32_t load16(std::string_view bytes, std::size_t at, ByteOrder order) {
    const std::uint32_t first = static_cast<unsigned char>(bytes[at]);
    const std::uint32_t second = static_cast<unsigned char>(bytes[at + 1]);
    return order == ByteOrder::Little ? first | second << 8 : first << 8 | second;
}

// The capability bits of a cpusubtype (the arm64e pointer authentication
// version among them) say nothing of the machine.
constexpr std::uint32_t subtypeCapabilityBits = 0xff000000;

Arch machO(std::uint32_t type, std::uint32_t subtype) {
    return Arch{Format::MachO, type, subtype & ~subtypeCapabilityBits};
}

std::vector<Arch> readElf(std::string_view bytes) {
    if (bytes.size() < 6) {
        return {};
    }
    const unsigned char elfClass = static_cast<unsigned char>(bytes[4]);
    const unsigned char data = static_cast<unsigned char>(bytes[5]);
    const std::size_t headerSize = elfClass == 1 ? 52 : elfClass == 2 ? 64 : 0;
    if (headerSize == 0 || (data != 1 && data != 2) || bytes.size() < headerSize) {
        return {};
    }
    const ByteOrder order = data == 1 ? ByteOrder::Little : ByteOrder::Big;
    return {Arch{Format::Elf, load16(bytes, 18, order), elfClass}};
}

std::vector<Arch> readThin(std::string_view bytes, std::size_t headerSize, ByteOrder order) {
    if (bytes.size() < headerSize) {
        return {};
    }
    return {machO(load32(bytes, 4, order), load32(bytes, 8, order))};
}

enum class Table { Entries32, Entries64 };

// Universal headers are big-endian whatever the slices are. Each entry of the
// table gives a slice's machine, then its offset and size in the file: 32-bit
// numbers in 20 bytes, or 64-bit ones in 32.
std::vector<Arch> readUniversal(std::string_view bytes, std::uint64_t fileSize, Table table) {
    const std::size_t entrySize = table == Table::Entries64 ? 32 : 20;
    if (bytes.size() < 8) {
        return {};
    }
    const std::uint32_t count = load32(bytes, 4, ByteOrder::Big);
    if (count >= sliceLimit || bytes.size() < 8 + count * entrySize) {
        return {};
    }
    std::vector<Arch> archs;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 8 + i * entrySize;
        const std::uint64_t offset = table == Table::Entries64
                                         ? load64(bytes, at + 8)
                                         : load32(bytes, at + 8, ByteOrder::Big);
        const std::uint64_t size = table == Table::Entries64
                                       ? load64(bytes, at + 16)
                                       : load32(bytes, at + 12, ByteOrder::Big);
        if (offset > fileSize || size > fileSize - offset) {
            return {};
        }
        archs.push_back(
            machO(load32(bytes, at, ByteOrder::Big), load32(bytes, at + 4, ByteOrder::Big)));
    }
    return archs;
}

// Mach-O's cputype values: the 64-bit variant of a family sets this bit.
constexpr std::uint32_t abi64 = 0x01000000;
constexpr std::uint32_t cpuX86 = 7;
constexpr std::uint32_t cpuArm = 12;
constexpr std::uint32_t cpuPowerPc = 18;

const char* machOName(const Arch& arch) {
    switch (arch.type) {
        case cpuX86:
            return "i386";
        case cpuX86 | abi64:
            return arch.subtype == 8 ? "x86_64h" : "x86_64";
        case cpuArm:
            return "arm";
        case cpuArm | abi64:
            return arch.subtype == 2 ? "arm64e" : "arm64";
        case cpuArm | 0x02000000:
            return "arm64_32";
        case cpuPowerPc:
            return "ppc";
        case cpuPowerPc | abi64:
            return "ppc64";
        default:
            return nullptr;
    }
}

// An ELF machine's name, and the class it has by that name (0: either).
struct ElfName {
    const char* name;
    std::uint32_t elfClass;
};

ElfName elfName(const Arch& arch) {
    const bool is64 = arch.subtype == 2;
    switch (arch.type) {
        case 3:
            return {"i386", 1};
        case 8:
            return {is64 ? "mips64" : "mips", 0};
        case 20:
            return {"ppc", 1};
        case 21:
            return {"ppc64", 2};
        case 22:
            return {is64 ? "s390x" : "s390", 0};
        case 40:
            return {"arm", 1};
        case 62:
            return {"x86_64", 2};
        case 183:
            return {"aarch64", 2};
        case 243:
            return {is64 ? "riscv64" : "riscv32", 0};
        case 258:
            return {"loongarch64", 2};
        default:
            return {nullptr, 0};
    }
}

}  // namespace

std::vector<Arch> read(std::string_view bytes, std::uint64_t fileSize) {
    if (bytes.size() < 4) {
        return {};
    }
    if (bytes.substr(0, 4) ==
        "\x7f"
        "ELF") {
        return readElf(bytes);
    }
    switch (load32(bytes, 0, ByteOrder::Little)) {
        case 0xfeedface:
            return readThin(bytes, 28, ByteOrder::Little);
        case 0xcefaedfe:
            return readThin(bytes, 28, ByteOrder::Big);
        case 0xfeedfacf:
            return readThin(bytes, 32, ByteOrder::Little);
        case 0xcffaedfe:
            return readThin(bytes, 32, ByteOrder::Big);
        default:
            break;
    }
    switch (load32(bytes, 0, ByteOrder::Big)) {
        case 0xcafebabe:
            return readUniversal(bytes, fileSize, Table::Entries32);
        case 0xcafebabf:
            return readUniversal(bytes, fileSize, Table::Entries64);
        default:
            return {};
    }
}

std::string name(const Arch& arch) {
    if (arch.format == Format::Elf) {
        const ElfName known = elfName(arch);
        if (!known.name) {
            return "ELF machine " + std::to_string(arch.type);
        }
        // A machine's code of the other width (x32 on x86-64) is another
        // machine to the loader.
        if (known.elfClass != 0 && known.elfClass != arch.subtype) {
            return std::string(known.name) + (arch.subtype == 2 ? " (64-bit)" : " (32-bit)");
        }
        return known.name;
    }
    const char* known = machOName(arch);
    return known ? known : "CPU type " + std::to_string(arch.type);
}

}  // namespace BinaryArch
