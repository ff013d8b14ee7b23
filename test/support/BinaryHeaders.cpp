#include "BinaryHeaders.h"

namespace testing_support {

namespace {

class Bytes {
public:
    explicit Bytes(Order order) : order(order) {}

    Bytes& put(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (order == Order::Little ? i : size - 1 - i);
            text.push_back(static_cast<char>((value >> shift) & 0xff));
        }
        return *this;
    }

    std::string text;

private:
    Order order;
};

}  // namespace

std::string elfHeader(std::uint16_t machine, Bits bits, Order order) {
    Bytes bytes(order);
    bytes.text = std::string(
                     "\x7f"
                     "ELF") +
                 static_cast<char>(bits == Bits::b64 ? 2 : 1) +
                 static_cast<char>(order == Order::Little ? 1 : 2) + std::string(1, '\x01') +
                 std::string(9, '\0');
    const int word = bits == Bits::b64 ? 8 : 4;
    // e_type ET_DYN, e_machine, e_version, e_entry, e_phoff, e_shoff, e_flags
    bytes.put(3, 2).put(machine, 2).put(1, 4).put(0, word).put(0, word).put(0, word).put(0, 4);
    // e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx
    bytes.put(bits == Bits::b64 ? 64 : 52, 2).put(bits == Bits::b64 ? 56 : 32, 2).put(0, 2);
    bytes.put(bits == Bits::b64 ? 64 : 40, 2).put(0, 2).put(0, 2);
    return bytes.text;
}

std::string machOHeader(std::uint32_t cputype, std::uint32_t cpusubtype, Bits bits, Order order) {
    Bytes bytes(order);
    // magic, cputype, cpusubtype, filetype MH_DYLIB, ncmds, sizeofcmds, flags
    bytes.put(bits == Bits::b64 ? 0xfeedfacf : 0xfeedface, 4).put(cputype, 4).put(cpusubtype, 4);
    bytes.put(6, 4).put(0, 4).put(0, 4).put(0, 4);
    if (bits == Bits::b64) {
        bytes.put(0, 4);
    }
    return bytes.text;
}

std::string universalHeaderOfSlices(const std::vector<Slice>& slices, Bits bits,
                                    std::int64_t count) {
    Bytes bytes(Order::Big);
    bytes.put(bits == Bits::b64 ? 0xcafebabf : 0xcafebabe, 4);
    bytes.put(count >= 0 ? static_cast<std::uint64_t>(count) : slices.size(), 4);
    const int word = bits == Bits::b64 ? 8 : 4;
    for (const Slice& slice : slices) {
        // cputype, cpusubtype, offset, size, align (2^14), and the 64-bit
        // table's reserved word
        bytes.put(slice.cputype, 4).put(slice.cpusubtype, 4);
        bytes.put(slice.offset, word).put(slice.size, word).put(14, 4);
        if (bits == Bits::b64) {
            bytes.put(0, 4);
        }
    }
    return bytes.text;
}

std::string universalHeader(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& archs,
                            Bits bits, std::int64_t count) {
    std::vector<Slice> slices;
    for (const auto& [cputype, cpusubtype] : archs) {
        slices.push_back(Slice{cputype, cpusubtype, sliceBytes * (slices.size() + 1), sliceBytes});
    }
    return universalHeaderOfSlices(slices, bits, count);
}

}  // namespace testing_support
