// The decision about a library that the loader refused, and the start under
// Rosetta 2 recorded through the system's calls: this test defines the
// machine that runs, sysctlbyname, posix_spawnattr_setbinpref_np and
// posix_spawn itself, and its definitions win over the stand-ins in
// applauncher_core and over the system's.
#include <spawn.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BinaryArch.h"
#include "BinaryHeaders.h"
#include "LibraryArch.h"
#include "LogRecorder.h"
#include "MacPlatform.h"
#include "SysInfo.h"
#include "TestSupport.h"
#include "YvmLauncher.h"

extern "C" {
extern char** environ;
}

using namespace testing_support;
using BinaryArch::Arch;
using BinaryArch::Format;
using LibraryArch::Action;
using LibraryArch::Translation;

namespace {

const Arch arm64{Format::MachO, cpuArm64, subtypeArm64All};
const Arch arm64e{Format::MachO, cpuArm64, subtypeArm64e};
const Arch x86_64{Format::MachO, cpuX86_64, subtypeX86_64All};
const Arch x86_64h{Format::MachO, cpuX86_64, subtypeX86_64H};
const Arch i386{Format::MachO, 7, 3};
const Arch ppc{Format::MachO, 18, 0};
const Arch elfX86{Format::Elf, elfX86_64, 2};
const Arch elfArm{Format::Elf, elfAArch64, 2};

// What the system was asked, and what it answers.
struct Spawn {
    std::string path;
    char* const* argv;
    char* const* envp;
    std::vector<std::string> arguments;
    short flags;
};
struct System {
    std::optional<Arch> running = arm64;
    // sysctl.proc_translated's value, or nullopt for ENOENT
    std::optional<int> translated = 0;
    int spawnError = macBadArchError;
    std::vector<std::string> sysctlNames;
    std::vector<int> preferences;
    std::vector<Spawn> spawns;
};
System sys;

// A file of size bytes that begins with header.
std::string fileOf(const std::string& header, std::uint64_t size) {
    std::string bytes = header;
    bytes.resize(size, '\0');
    return bytes;
}

}  // namespace

std::optional<BinaryArch::Arch> LibraryArch::running() {
    return sys.running;
}

extern "C" int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void*, size_t) {
    sys.sysctlNames.push_back(name);
    if (!sys.translated || *oldlenp != sizeof(int)) {
        errno = ENOENT;
        return -1;
    }
    std::memcpy(oldp, &*sys.translated, sizeof(int));
    return 0;
}

extern "C" int posix_spawnattr_setbinpref_np(posix_spawnattr_t*, size_t count, int* pref,
                                             size_t* ocount) {
    sys.preferences.assign(pref, pref + count);
    *ocount = count;
    return 0;
}

extern "C" int posix_spawn(pid_t*, const char* path, const posix_spawn_file_actions_t*,
                           const posix_spawnattr_t* attributes, char* const argv[],
                           char* const envp[]) {
    Spawn spawn{path, argv, envp, {}, 0};
    for (char* const* arg = argv; *arg; ++arg) {
        spawn.arguments.push_back(*arg);
    }
    posix_spawnattr_getflags(attributes, &spawn.flags);
    sys.spawns.push_back(spawn);
    return sys.spawnError;
}

TEST(LibraryArch, DecidesByTheMachinesOnBothSides) {
    const std::string arm64Only = "the library holds arm64 only, and the launcher runs as x86_64";
    static const struct {
        const char* what;
        Arch running;
        Translation translation;
        std::vector<Arch> library;
        bool environmentAsStarted;
        Action action;
        std::string text;
    } cases[] = {
        {"x86_64 runtime on Apple silicon",
         arm64,
         Translation::Native,
         {x86_64},
         true,
         Action::Reexecute,
         ""},
        {"the same, arm64e beside it",
         arm64,
         Translation::Native,
         {arm64e, x86_64},
         true,
         Action::Reexecute,
         ""},
        {"x86_64h runtime on Apple silicon",
         arm64,
         Translation::Native,
         {x86_64h},
         true,
         Action::Reexecute,
         ""},
        {"the same, once the start changed the environment",
         arm64,
         Translation::Native,
         {x86_64},
         false,
         Action::Explain,
         "the library holds x86_64 only, and the launcher runs as arm64"},
        {"x86_64 runtime where nothing translates",
         arm64,
         Translation::Unavailable,
         {x86_64},
         true,
         Action::Explain,
         "the library holds x86_64 only, and the launcher runs as arm64"},
        {"universal runtime that failed otherwise",
         arm64,
         Translation::Native,
         {x86_64, arm64},
         true,
         Action::LoaderText,
         ""},
        {"arm64e runtime in an arm64 launcher",
         arm64,
         Translation::Native,
         {arm64e},
         true,
         Action::Explain,
         "the library holds arm64e only, and the launcher runs as arm64"},
        {"arm64 runtime in an arm64e launcher",
         arm64e,
         Translation::Native,
         {arm64},
         true,
         Action::Explain,
         "the library holds arm64 only, and the launcher runs as arm64e"},
        {"x86_64 runtime under Rosetta that failed otherwise",
         x86_64,
         Translation::Translated,
         {x86_64},
         true,
         Action::LoaderText,
         ""},
        {"x86_64h runtime in an x86_64 launcher",
         x86_64,
         Translation::Native,
         {x86_64h},
         true,
         Action::LoaderText,
         ""},
        {"arm64 runtime under Rosetta",
         x86_64,
         Translation::Translated,
         {arm64},
         true,
         Action::Explain,
         "the library holds arm64 only, and the launcher runs as x86_64 under Rosetta 2: open "
         "the app without \"Open using Rosetta\""},
        {"arm64 runtime on an Intel Mac",
         x86_64,
         Translation::Native,
         {arm64},
         true,
         Action::Explain,
         arm64Only + ": it needs a Mac with Apple silicon"},
        {"arm64 runtime on an older Intel Mac",
         x86_64,
         Translation::Unavailable,
         {arm64, arm64e},
         true,
         Action::Explain,
         "the library holds arm64, arm64e only, and the launcher runs as x86_64: it needs a Mac "
         "with Apple silicon"},
        {"runtime of old Macs",
         x86_64,
         Translation::Native,
         {i386, ppc},
         true,
         Action::Explain,
         "the library holds i386, ppc only, and the launcher runs as x86_64"},
        {"AArch64 library on x86-64 Linux",
         elfX86,
         Translation::Unavailable,
         {elfArm},
         true,
         Action::Explain,
         "the library holds aarch64 only, and the launcher runs as x86_64"},
        {"x86-64 library on AArch64 Linux",
         elfArm,
         Translation::Unavailable,
         {elfX86},
         true,
         Action::Explain,
         "the library holds x86_64 only, and the launcher runs as aarch64"},
        {"32-bit library of the same ELF machine",
         elfArm,
         Translation::Unavailable,
         {Arch{Format::Elf, elfAArch64, 1}},
         true,
         Action::Explain,
         "the library holds aarch64 (32-bit) only, and the launcher runs as aarch64"},
        {"Mach-O file on Linux",
         elfX86,
         Translation::Unavailable,
         {x86_64},
         true,
         Action::LoaderText,
         ""},
        {"ELF file on a Mac", arm64, Translation::Native, {elfX86}, true, Action::LoaderText, ""},
        {"no machine read", arm64, Translation::Native, {}, true, Action::LoaderText, ""},
    };
    for (const auto& c : cases) {
        const LibraryArch::Decision decision =
            LibraryArch::decide(c.running, c.translation, c.library, c.environmentAsStarted);
        EXPECT_EQ(decision.action, c.action) << c.what;
        EXPECT_EQ(decision.text, c.text) << c.what;
    }
}

TEST(LibraryArch, NamesTheRemedyWhenTheRestartFails) {
    EXPECT_EQ(LibraryArch::reexecutionFailure(arm64, {x86_64}, macBadArchError),
              "the library holds x86_64 only, and the launcher runs as arm64: install Rosetta 2 "
              "to start it (softwareupdate --install-rosetta)");
    EXPECT_EQ(LibraryArch::reexecutionFailure(arm64, {x86_64}, EACCES),
              "the library holds x86_64 only, and the launcher runs as arm64: starting it as "
              "x86_64 under Rosetta 2 failed: " +
                  std::string(std::strerror(EACCES)));
}

// What the loader said stands for a file whose machines cannot be read, and
// in a process that cannot tell its own machine.
TEST(LibraryArch, KeepsTheLoaderTextForWhatItCannotRead) {
    TempDir dir;
    writeFile(dir / "script", "#!/bin/sh\n");
    writeFile(dir / "cut", machOHeader(cpuX86_64, 3).substr(0, 20));
    // The header of a universal x86_64 file, the slice lost.
    writeFile(dir / "header only", universalHeader({{cpuX86_64, subtypeX86_64All}}));
    makeFifo(dir / "fifo");
    for (const char* name : {"script", "cut", "header only", "fifo", "missing", ""}) {
        sys = System();
        EXPECT_EQ(LibraryArch::explainLoadFailure(dir / name, "loader text"), "loader text")
            << name;
        EXPECT_TRUE(sys.spawns.empty()) << name;
    }

    writeFile(dir / "libyln.dylib", machOHeader(cpuX86_64, subtypeX86_64All));
    sys = System();
    sys.running = std::nullopt;
    EXPECT_EQ(LibraryArch::explainLoadFailure(dir / "libyln.dylib", "loader text"), "loader text");
    EXPECT_TRUE(sys.spawns.empty());
}

// In place, preferring x86_64, with the very arguments and environment the
// process was started with; only in a process that the system does not
// translate yet, and never once the start set its variables.
TEST(LibraryArch, StartsAnX86_64RuntimeUnderRosetta) {
    TempDir dir;
    // A universal runtime of one slice, longer than the header that is read.
    const std::string library = dir / "libyln.dylib";
    writeFile(library, fileOf(universalHeader({{cpuX86_64, subtypeX86_64All}}), sliceBytes * 2));
    char name[] = "Demo";
    char psn[] = "-psn_0_12345";
    char arg[] = "--name=D\xc3\xa9mo";
    char* argv[] = {name, psn, arg, nullptr};
    SysInfo::argc = 3;
    SysInfo::argv = argv;

    sys = System();
    {
        RecordDefaultLogger log;
        EXPECT_EQ(LibraryArch::explainLoadFailure(library, "loader text"),
                  "the library holds x86_64 only, and the launcher runs as arm64: install Rosetta "
                  "2 to start it (softwareupdate --install-rosetta)");
        ASSERT_EQ(log.recorder.events.size(), 1u);
        EXPECT_EQ(log.recorder.events[0].levelName, "TRACE");
        EXPECT_EQ(log.recorder.events[0].message,
                  "The runtime library \"" + library +
                      "\" holds x86_64 only: starting again as x86_64 under Rosetta 2");
    }
    EXPECT_EQ(sys.sysctlNames, std::vector<std::string>{"sysctl.proc_translated"});
    EXPECT_EQ(sys.preferences, std::vector<int>{macCpuTypeX86_64});
    ASSERT_EQ(sys.spawns.size(), 1u);
    const Spawn& spawn = sys.spawns[0];
    EXPECT_EQ(spawn.path, SysInfo::getProcessModulePath());
    EXPECT_EQ(spawn.argv, SysInfo::argv);
    EXPECT_EQ(spawn.arguments, (std::vector<std::string>{"Demo", "-psn_0_12345", arg}));
    EXPECT_EQ(spawn.envp, environ);
    EXPECT_EQ(spawn.flags & macSpawnSetExec, macSpawnSetExec);

    sys = System();
    sys.spawnError = ENOEXEC;
    EXPECT_EQ(LibraryArch::explainLoadFailure(library, "loader text"),
              "the library holds x86_64 only, and the launcher runs as arm64: starting it as "
              "x86_64 under Rosetta 2 failed: " +
                  std::string(std::strerror(ENOEXEC)));

    for (const std::optional<int> translated : {std::optional<int>(1), std::optional<int>()}) {
        sys = System();
        sys.translated = translated;
        LibraryArch::explainLoadFailure(library, "loader text");
        EXPECT_TRUE(sys.spawns.empty());
    }

    // A start that reached the runtime set its variables: a second entry of
    // main whose load failed would hand them to the new image.
    sys = System();
    Yvm yvm;
    yvm.setPath(YLN_FIXTURE_LIB).addArgument("Demo").addEnvVariable("LIBRARY_ARCH_TEST", "set");
    yvm.launch();
    EXPECT_EQ(LibraryArch::explainLoadFailure(library, "loader text"),
              "the library holds x86_64 only, and the launcher runs as arm64");
    EXPECT_TRUE(sys.spawns.empty());
}
