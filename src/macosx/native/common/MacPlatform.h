#ifndef APPLAUNCHER_MACPLATFORM_H
#define APPLAUNCHER_MACPLATFORM_H

#include <cstdint>

// The one call of the launcher that exists on macOS alone. macOS provides it;
// on other systems a stand-in under src/linux/native/common keeps this
// contract, so that the code around the call is the same everywhere.

// Copies the path the executable was started with, terminating zero included,
// into buf and returns 0 when *bufsize bytes hold it; the path may be relative
// or name a symbolic link. Otherwise stores the size it needs, terminating
// zero included, in *bufsize and returns -1. A positive result: no path known.
extern "C" int _NSGetExecutablePath(char* buf, uint32_t* bufsize);

#endif
