// The flat launcher record of any launch description: the measured size must
// be the size formula, a buffer of exactly that size must be filled with the
// packed layout and give back every string, a buffer one byte short must be
// refused and left untouched, and the start library must pack the same.
//
// Input: fields separated by NUL bytes. The first is the library path; a later
// field that begins with the byte 0x01 is an environment variable, its name
// up to the first '=' and its value after it; every other field is an
// argument.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "YvmLauncher.h"
#include "tstrings.h"

namespace {

const unsigned char untouched = 0xA5;
const size_t headerSize = 40;
const size_t slotSize = 8;

struct Description {
    std::string libraryPath;
    tstrings::string_array arguments;
    tstrings::string_array names;
    tstrings::string_array values;
};

Description describe(const std::string& input) {
    tstrings::string_array fields;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = input.find('\0', start);
        fields.push_back(input.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    Description description;
    description.libraryPath = fields[0];
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (!field.empty() && field[0] == '\x01') {
            const std::string::size_type separator = field.find('=');
            description.names.push_back(field.substr(1, separator - 1));
            description.values.push_back(
                separator == std::string::npos ? std::string() : field.substr(separator + 1));
        } else {
            description.arguments.push_back(field);
        }
    }
    return description;
}

int64_t stringsSize(const tstrings::string_array& strings) {
    int64_t size = 0;
    for (const std::string& s : strings) {
        size += static_cast<int64_t>(s.size()) + 1;
    }
    return size;
}

struct BufferFree {
    void operator()(void* buffer) const { std::free(buffer); }
};

// A heap block of exactly size bytes, so that the address sanitizer sees any
// write past it, filled with a pattern that shows what was written.
std::unique_ptr<unsigned char, BufferFree> makeBuffer(size_t size) {
    std::unique_ptr<unsigned char, BufferFree> buffer(
        static_cast<unsigned char*>(std::malloc(size)));
    FUZZ_CHECK(buffer != nullptr);
    std::memset(buffer.get(), untouched, size);
    return buffer;
}

bool isUntouched(const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != untouched) {
            return false;
        }
    }
    return true;
}

// Reads the string at at, checking that it and its zero byte lie at cursor
// inside the block, and moves cursor past it.
void readString(const char* block, size_t size, size_t& cursor, const char* at,
                const std::string& expected) {
    FUZZ_CHECK(at == block + cursor);
    FUZZ_CHECK(cursor + expected.size() < size);
    FUZZ_CHECK(std::memcmp(at, expected.c_str(), expected.size() + 1) == 0);
    cursor += expected.size() + 1;
}

// Reads the pointer array that the header field addresses, at cursor, and
// the strings that follow it. The array is unaligned, so its address and its
// slots are read as bytes.
void readArray(const char* block, size_t size, size_t& cursor, char** const* field,
               const tstrings::string_array& expected, bool nullTerminated) {
    const char* start = nullptr;
    std::memcpy(&start, field, sizeof(start));
    FUZZ_CHECK(start == block + cursor);
    const size_t slots = expected.size() + (nullTerminated ? 1 : 0);
    FUZZ_CHECK(cursor + slots * slotSize <= size);
    cursor += slots * slotSize;
    for (size_t i = 0; i < slots; ++i) {
        const char* slot = nullptr;
        std::memcpy(&slot, start + i * slotSize, sizeof(slot));
        if (i == expected.size()) {
            FUZZ_CHECK(slot == nullptr);
        } else {
            readString(block, size, cursor, slot, expected[i]);
        }
    }
}

// Reads every field and string of a filled record of size bytes back and
// compares it with the description and the packed layout.
void checkRecord(const YvmlLauncherData* record, size_t size, const Description& description) {
    const char* const block = reinterpret_cast<const char*>(record);
    FUZZ_CHECK(record->argCount == static_cast<int32_t>(description.arguments.size()));
    FUZZ_CHECK(record->envVariableCount == static_cast<int32_t>(description.names.size()));
    size_t cursor = headerSize;
    readString(block, size, cursor, record->libraryPath, description.libraryPath);
    readArray(block, size, cursor, &record->arguments, description.arguments, true);
    readArray(block, size, cursor, &record->envVariableNames, description.names, false);
    readArray(block, size, cursor, &record->envVariableValues, description.values, false);
    FUZZ_CHECK(cursor == size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    discardLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Description description =
        describe(std::string(reinterpret_cast<const char*>(data), size));
    Yvm yvm;
    yvm.setPath(description.libraryPath);
    for (const std::string& argument : description.arguments) {
        yvm.addArgument(argument);
    }
    for (size_t i = 0; i < description.names.size(); ++i) {
        yvm.addEnvVariable(description.names[i], description.values[i]);
    }

    const YvmlLauncherCallbacks* api = yvmLauncherCallbacks();
    void* handle = yvm.exportLauncher();

    const int64_t formula = static_cast<int64_t>(headerSize) +
                            static_cast<int64_t>(description.libraryPath.size()) + 1 +
                            static_cast<int64_t>(slotSize * (description.arguments.size() + 1)) +
                            stringsSize(description.arguments) +
                            static_cast<int64_t>(2 * slotSize * description.names.size()) +
                            stringsSize(description.names) + stringsSize(description.values);
    const int32_t measured = api->getYvmlLauncherDataSize(handle);
    FUZZ_CHECK(measured == formula);
    const size_t recordSize = static_cast<size_t>(measured);

    // One byte short: refused, nothing written.
    {
        auto shortBuffer = makeBuffer(recordSize - 1);
        YvmlLauncherData* record = reinterpret_cast<YvmlLauncherData*>(shortBuffer.get());
        FUZZ_CHECK(api->initYvmlLauncherData(handle, record, measured - 1) == nullptr);
        FUZZ_CHECK(isUntouched(shortBuffer.get(), recordSize - 1));
    }

    // Larger than needed: only the record's own bytes are written.
    {
        const size_t spare = 16;
        auto largeBuffer = makeBuffer(recordSize + spare);
        YvmlLauncherData* record = reinterpret_cast<YvmlLauncherData*>(largeBuffer.get());
        FUZZ_CHECK(api->initYvmlLauncherData(handle, record,
                                             static_cast<int32_t>(recordSize + spare)) == record);
        FUZZ_CHECK(isUntouched(largeBuffer.get() + recordSize, spare));
        checkRecord(record, recordSize, description);
    }

    auto buffer = makeBuffer(recordSize);
    YvmlLauncherData* record = reinterpret_cast<YvmlLauncherData*>(buffer.get());
    FUZZ_CHECK(api->initYvmlLauncherData(handle, record, measured) == record);
    // The record must not depend on the handle once filled.
    api->closeHandle(handle);

    checkRecord(record, recordSize, description);

    // The start library packs a handle of its own the same way, and closes it.
    int32_t packedSize = 0;
    const std::unique_ptr<YvmlLauncherData, BufferFree> packed(
        yvmLauncherCreateYvmlLauncherData(api, yvm.exportLauncher(), &packedSize));
    FUZZ_CHECK(packed != nullptr);
    FUZZ_CHECK(packedSize == measured);
    checkRecord(packed.get(), recordSize, description);
    return 0;
}
