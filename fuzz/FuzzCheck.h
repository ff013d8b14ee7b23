#ifndef APPLAUNCHER_FUZZCHECK_H
#define APPLAUNCHER_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

// Stops the fuzz target when condition is false, naming it; libFuzzer then
// keeps the input as a crash.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

#endif
