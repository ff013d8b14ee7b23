// LibraryArch's platform part against the system that runs the test, with no
// call replaced: what the system does to this process's code. Nothing here
// translates; the macOS workflow runs the tests on Apple silicon natively as
// arm64 and again as x86_64 under Rosetta 2.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <optional>

#include "BinaryArch.h"
#include "BinaryHeaders.h"
#include "LibraryArch.h"

extern "C" {
extern char** environ;
}

namespace {

// Whether this machine runs arm64 code, asked of arch(1) rather than of the
// system value that the launcher reads: only on Apple silicon does it start
// the arm64 slice of true, from a translated process too.
bool machineRunsArm64() {
    char arch[] = "arch";
    char arm64[] = "-arm64";
    char program[] = "/usr/bin/true";
    char* const argv[] = {arch, arm64, program, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/arch", nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(MacLibraryArch, TranslationIsWhatTheSystemDoesToThisProcess) {
    using LibraryArch::Translation;
    const std::optional<BinaryArch::Arch> running = LibraryArch::running();
    ASSERT_TRUE(running.has_value());
    const Translation translation = LibraryArch::translation();
    if (running->format == BinaryArch::Format::Elf) {
        EXPECT_EQ(translation, Translation::Unavailable);
    } else if (running->type == testing_support::cpuArm64) {
        // Only Apple silicon runs arm64 code, and never translated.
        EXPECT_EQ(translation, Translation::Native);
    } else {
        // x86_64: under Rosetta 2 on Apple silicon, natively on an Intel Mac.
        EXPECT_EQ(translation == Translation::Translated, machineRunsArm64());
    }
}
