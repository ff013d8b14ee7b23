#include <spawn.h>

#include <cerrno>
#include <cstdio>

#include "LibraryArch.h"
#include "MacPlatform.h"

LibraryArch::Translation LibraryArch::translation() {
    int translated = 0;
    size_t size = sizeof(translated);
    // ENOENT is a system that translates nothing. Any other failure is taken
    // alike: without knowing, nothing re-executes.
    if (sysctlbyname("sysctl.proc_translated", &translated, &size, nullptr, 0) != 0) {
        return Translation::Unavailable;
    }
    return translated == 1 ? Translation::Translated : Translation::Native;
}

int LibraryArch::reexecuteAsX86_64(const std::string& path, char* const argv[],
                                   char* const envp[]) {
    posix_spawnattr_t attributes;
    int error = posix_spawnattr_init(&attributes);
    if (error != 0) {
        return error;
    }
    // In place, so that the process id stays: the Dock, launchd and a parent
    // that waits keep following the app.
    error = posix_spawnattr_setflags(&attributes, macSpawnSetExec);
    if (error == 0) {
        int preferred = macCpuTypeX86_64;
        size_t taken = 0;
        error = posix_spawnattr_setbinpref_np(&attributes, 1, &preferred, &taken);
        if (error == 0 && taken != 1) {
            error = ENOTSUP;
        }
    }
    if (error == 0) {
        // What this image holds in a stream's buffer would go with it.
        std::fflush(nullptr);
        error = posix_spawn(nullptr, path.c_str(), nullptr, &attributes, argv, envp);
    }
    posix_spawnattr_destroy(&attributes);
    return error;
}
