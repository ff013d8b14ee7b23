#include "FailingStream.h"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace testing_support {

namespace {

struct Source {
    std::string bytes;
    size_t offset;
    int error;
    size_t pieceSize;
    // What the reads after the first failure read before the end; absent:
    // they fail too.
    std::optional<std::string> after;
    bool failed;
};

// The next piece; once the bytes are out, -1 with the chosen error number, or
// after one failure the bytes after it and then the end.
long readPiece(Source* source, char* buffer, size_t size) {
    if (source->offset == source->bytes.size()) {
        if (source->failed && source->after) {
            return 0;
        }
        source->failed = true;
        if (source->after) {
            source->bytes = *source->after;
            source->offset = 0;
        }
        errno = source->error;
        return -1;
    }
    const size_t n = std::min({size, source->pieceSize, source->bytes.size() - source->offset});
    std::memcpy(buffer, source->bytes.data() + source->offset, n);
    source->offset += n;
    return static_cast<long>(n);
}

// The C library's own hook for a stream of the program's: funopen on macOS,
// fopencookie with glibc. The stream takes over source.
#if defined(__APPLE__)

FileUtils::FileHandle openSource(std::unique_ptr<Source> source) {
    FILE* stream = funopen(
        source.get(),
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
        throw std::runtime_error("funopen failed");
    }
    source.release();
    return FileUtils::FileHandle(stream);
}

#else

FileUtils::FileHandle openSource(std::unique_ptr<Source> source) {
    cookie_io_functions_t functions = {};
    functions.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        return readPiece(static_cast<Source*>(cookie), buffer, size);
    };
    functions.close = [](void* cookie) {
        delete static_cast<Source*>(cookie);
        return 0;
    };
    FILE* stream = fopencookie(source.get(), "r", functions);
    if (!stream) {
        throw std::runtime_error("fopencookie failed");
    }
    source.release();
    return FileUtils::FileHandle(stream);
}

#endif

}  // namespace

FileUtils::FileHandle openFailingStream(const std::string& bytes, int error, size_t pieceSize) {
    return openSource(
        std::make_unique<Source>(Source{bytes, 0, error, pieceSize, std::nullopt, false}));
}

FileUtils::FileHandle openStreamFailingOnce(const std::string& before, int error,
                                            const std::string& after) {
    return openSource(std::make_unique<Source>(Source{before, 0, error, 4096, after, false}));
}

}  // namespace testing_support
