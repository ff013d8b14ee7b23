#include <spawn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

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

namespace {

struct Release {
    void operator()(CFStringRef string) const { CFRelease(string); }
};

typedef std::unique_ptr<std::remove_pointer_t<CFStringRef>, Release> String;

// Null when there is no memory for it.
String makeString(const char* ascii) {
    return String(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(ascii),
                                          static_cast<CFIndex>(std::strlen(ascii)),
                                          kCFStringEncodingUTF8, false));
}

}  // namespace

// Launch Services starts the app as the first machine of the array that the
// executable holds and the Mac runs. Anything but an array of names is no
// order it follows.
bool LibraryArch::x86_64First() {
    const CFBundleRef bundle = CFBundleGetMainBundle();
    const String key = makeString("LSArchitecturePriority");
    const String x86_64 = makeString("x86_64");
    const String arm64 = makeString("arm64");
    if (!bundle || !key || !x86_64 || !arm64) {
        return false;
    }
    const CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, key.get());
    if (!value || CFGetTypeID(value) != CFArrayGetTypeID()) {
        return false;
    }
    const CFArrayRef priority = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(priority); ++i) {
        const CFTypeRef item = CFArrayGetValueAtIndex(priority, i);
        if (CFEqual(item, x86_64.get())) {
            return true;
        }
        if (CFEqual(item, arm64.get())) {
            return false;
        }
    }
    return false;
}
