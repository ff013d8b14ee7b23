#include <cerrno>

#include "MacPlatform.h"

// A process here runs one machine's code, so there is no slice to prefer.
// Refusing also keeps the spawn that would follow from running: this
// system's posix_spawn gives the flag bits of macSpawnSetExec another meaning
// and would start a second process instead of replacing this one.
extern "C" int posix_spawnattr_setbinpref_np(posix_spawnattr_t*, size_t, int*, size_t* ocount) {
    if (ocount) {
        *ocount = 0;
    }
    return ENOTSUP;
}
