#ifndef APPLAUNCHER_CHOSEN_OS_RELEASE_H
#define APPLAUNCHER_CHOSEN_OS_RELEASE_H

#include <optional>
#include <string>

namespace testing_support {

// The kernel's release as the test chooses it. Link
// test/support/ChosenOsRelease.cpp into a test or a probe: it defines
// sysctlbyname, which then wins over the Linux stand-in and over macOS's own
// for the code of that executable. It serves kern.osrelease as chosen and
// counts the reads; every other name is unknown (ENOENT).

// What kern.osrelease reads from now on; nullopt: the read fails with ENOENT.
// At first "24.0.0", a macOS of today.
void chooseOsRelease(const std::optional<std::string>& release);

// How many times kern.osrelease was read, in the whole process.
int osReleaseReads();

}  // namespace testing_support

#endif
