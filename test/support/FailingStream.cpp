#include "FailingStream.h"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {

struct Source {
    std::string bytes;
    size_t offset;
    int error;
    size_t pieceSize;
};

// The next piece, or -1 with the chosen error number once the bytes are out.
long readPiece(Source* source, char* buffer, size_t size) {
    if (source->offset == source->bytes.size()) {
        errno = source->error;
        return -1;
    }
    const size_t n = std::min({size, source->pieceSize, source->bytes.size() - source->offset});
    std::memcpy(buffer, source->bytes.data() + source->offset, n);
    source->offset += n;
    return static_cast<long>(n);
}

}  // namespace

// The C library's own hook for a stream of the program's: funopen on macOS,
// fopencookie with glibc.
#if defined(__APPLE__)

FileUtils::FileHandle openFailingStream(const std::string& bytes, int error, size_t pieceSize) {
    Source* source = new Source{bytes, 0, error, pieceSize};
    FILE* stream = funopen(
        source,
        [](void* cookie, char* buffer, int size) {
            return static_cast<int>(
                readPiece(static_cast<Source*>(cookie), buffer, static_cast<size_t>(size)));
        },
        nullptr, nullptr,
        [](void* cookie) {
            delete static_cast<Source*>(cookie);
            return 0;
        });
    if (!stream) {
        delete source;
        throw std::runtime_error("funopen failed");
    }
    return FileUtils::FileHandle(stream);
}

#else

FileUtils::FileHandle openFailingStream(const std::string& bytes, int error, size_t pieceSize) {
    Source* source = new Source{bytes, 0, error, pieceSize};
    cookie_io_functions_t functions = {};
    functions.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        return readPiece(static_cast<Source*>(cookie), buffer, size);
    };
    functions.close = [](void* cookie) {
        delete static_cast<Source*>(cookie);
        return 0;
    };
    FILE* stream = fopencookie(source, "r", functions);
    if (!stream) {
        delete source;
        throw std::runtime_error("fopencookie failed");
    }
    return FileUtils::FileHandle(stream);
}

#endif

}  // namespace testing_support
