#ifndef APPLAUNCHER_FUZZSUPPORT_H
#define APPLAUNCHER_FUZZSUPPORT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Log.h"
#include "app.h"

// Stops the fuzz target when condition is false, naming it; libFuzzer then
// keeps the input as a crash.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// Takes the launcher's trace records, built as usual, and drops them, so that
// the units under test log as in a diagnosed start without filling the output.
inline void discardLog() {
    static NopLogAppender appender;
    Logger::defaultLogger().setAppender(&appender);
}

// A file of the given name in a directory of this process, made on the first
// call and removed with the file at exit. Every call must pass the same name:
// the target rewrites one file for each input instead of making new ones.
inline const std::string& scratchFile(const char* name) {
    static std::string directory;
    static std::string path;
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        directory = std::string(tmp && *tmp ? tmp : "/tmp") + "/applauncher-fuzz.XXXXXX";
        FUZZ_CHECK(mkdtemp(&directory[0]) != nullptr);
        path = directory + "/" + name;
        std::atexit([] {
            std::remove(path.c_str());
            rmdir(directory.c_str());
        });
    }
    return path;
}

inline void writeFile(const std::string& path, const std::string& content) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(content.data(), 1, content.size(), file) == content.size());
    FUZZ_CHECK(std::fclose(file) == 0);
}

#endif
