// The decision about a library that the loader refused, and the start under
// Rosetta 2 recorded through the system's calls: this test defines the
// machine that runs, sysctlbyname, posix_spawnattr_setbinpref_np,
// posix_spawn, _NSGetExecutablePath (the launcher's own file) and the
// CoreFoundation that reads the Info.plist itself, and its definitions win
// over the stand-ins in applauncher_core and over the system's.
#include <spawn.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

// A CoreFoundation object of the Info.plist: a string or an array of them,
// or a value of another type.
struct Object {
    enum Type { String = 7, Array = 19, Number = 22 } type;
    std::string text;
    std::vector<const Object*> items;
};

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
    // the launcher's own file, as _NSGetExecutablePath names it; none when
    // empty
    std::string launcherPath;
    bool hasMainBundle = true;
    // the Info.plist's LSArchitecturePriority; absent when null
    const Object* architecturePriority = nullptr;
    std::vector<std::string> sysctlNames;
    std::vector<int> preferences;
    std::vector<Spawn> spawns;
    std::vector<std::string> infoKeys;
    std::vector<std::unique_ptr<Object>> strings;
    std::map<const void*, int> releases;
};
System sys;

// A file of size bytes that begins with header.
std::string fileOf(const std::string& header, std::uint64_t size) {
    std::string bytes = header;
    bytes.resize(size, '\0');
    return bytes;
}

// The command line of a launcher started without arguments.
char demoName[] = "Demo";
char* demoArgv[] = {demoName, nullptr};

// The universal launcher as the build makes it.
const std::string universalLauncher = fileOf(
    universalHeader({{cpuArm64, subtypeArm64All}, {cpuX86_64, subtypeX86_64All}}), sliceBytes * 3);

}  // namespace

std::optional<BinaryArch::Arch> LibraryArch::running() {
    return sys.running;
}

extern "C" int _NSGetExecutablePath(char* buf, uint32_t* bufsize) {
    if (sys.launcherPath.empty()) {
        return 1;
    }
    const uint32_t needed = static_cast<uint32_t>(sys.launcherPath.size() + 1);
    if (*bufsize < needed) {
        *bufsize = needed;
        return -1;
    }
    std::memcpy(buf, sys.launcherPath.c_str(), needed);
    return 0;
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

extern "C" CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                               CFStringEncoding encoding, Boolean) {
    EXPECT_EQ(encoding, kCFStringEncodingUTF8);
    sys.strings.push_back(std::make_unique<Object>(
        Object{Object::String,
               std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(numBytes)),
               {}}));
    return reinterpret_cast<CFStringRef>(sys.strings.back().get());
}

extern "C" void CFRelease(CFTypeRef cf) {
    ++sys.releases[cf];
}

namespace {

int mainBundle = 0;

const Object* objectOf(CFTypeRef cf) {
    return static_cast<const Object*>(cf);
}

}  // namespace

extern "C" CFBundleRef CFBundleGetMainBundle(void) {
    return sys.hasMainBundle ? reinterpret_cast<CFBundleRef>(&mainBundle) : nullptr;
}

extern "C" CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    EXPECT_EQ(bundle, reinterpret_cast<CFBundleRef>(&mainBundle));
    sys.infoKeys.push_back(objectOf(key)->text);
    return objectOf(key)->text == "LSArchitecturePriority" ? sys.architecturePriority : nullptr;
}

extern "C" CFTypeID CFGetTypeID(CFTypeRef cf) {
    return objectOf(cf)->type;
}

extern "C" CFTypeID CFArrayGetTypeID(void) {
    return Object::Array;
}

extern "C" CFIndex CFArrayGetCount(CFArrayRef array) {
    EXPECT_EQ(objectOf(array)->type, Object::Array);
    return static_cast<CFIndex>(objectOf(array)->items.size());
}

extern "C" const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    EXPECT_EQ(objectOf(array)->type, Object::Array);
    return objectOf(array)->items.at(static_cast<size_t>(index));
}

extern "C" Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
    return objectOf(cf1)->type == objectOf(cf2)->type && objectOf(cf1)->text == objectOf(cf2)->text;
}

namespace {

const LibraryArch::Launcher universal{{arm64, x86_64}, false};
const LibraryArch::Launcher x86_64First{{arm64, x86_64}, true};
const LibraryArch::Launcher thinArm64{{arm64}, false};
const LibraryArch::Launcher thinX86_64{{x86_64}, false};
const LibraryArch::Launcher thinX86_64First{{x86_64}, true};
const LibraryArch::Launcher unread{{}, false};

struct DecisionCase {
    const char* what;
    Arch running;
    Translation translation;
    std::vector<Arch> library;
    LibraryArch::Launcher launcher;
    bool environmentAsStarted;
    Action action;
    std::string text;
};

const std::vector<DecisionCase>& decisionCases() {
    const std::string x86_64Only = "the library holds x86_64 only, and the launcher runs as arm64";
    const std::string arm64Only = "the library holds arm64 only, and the launcher runs as x86_64";
    const std::string noX86_64Slice =
        ": the launcher has no x86_64 slice, so it cannot start this runtime under Rosetta 2";
    const std::string underRosetta = arm64Only + " under Rosetta 2";
    const std::string arm64eOnly = "the library holds arm64e only, and the launcher runs as x86_64";
    static const std::vector<DecisionCase> cases = {
        {"x86_64 runtime on Apple silicon",
         arm64,
         Translation::Native,
         {x86_64},
         universal,
         true,
         Action::Reexecute,
         ""},
        {"the same, arm64e beside it",
         arm64,
         Translation::Native,
         {arm64e, x86_64},
         universal,
         true,
         Action::Reexecute,
         ""},
        {"x86_64h runtime on Apple silicon",
         arm64,
         Translation::Native,
         {x86_64h},
         universal,
         true,
         Action::Reexecute,
         ""},
        {"x86_64 runtime, the launcher's own file unread",
         arm64,
         Translation::Native,
         {x86_64},
         unread,
         true,
         Action::Reexecute,
         ""},
        {"x86_64 runtime in a thin arm64 launcher",
         arm64,
         Translation::Native,
         {x86_64},
         thinArm64,
         true,
         Action::Explain,
         x86_64Only + noX86_64Slice},
        {"the same, once the start changed the environment",
         arm64,
         Translation::Native,
         {x86_64},
         thinArm64,
         false,
         Action::Explain,
         x86_64Only + noX86_64Slice},
        {"x86_64 runtime, once the start changed the environment",
         arm64,
         Translation::Native,
         {x86_64},
         universal,
         false,
         Action::Explain,
         x86_64Only},
        {"x86_64 runtime where nothing translates",
         arm64,
         Translation::Unavailable,
         {x86_64},
         thinArm64,
         true,
         Action::Explain,
         x86_64Only},
        {"universal runtime that failed otherwise",
         arm64,
         Translation::Native,
         {x86_64, arm64},
         thinArm64,
         true,
         Action::LoaderText,
         ""},
        {"arm64e runtime in an arm64 launcher",
         arm64,
         Translation::Native,
         {arm64e},
         universal,
         true,
         Action::Explain,
         "the library holds arm64e only, and the launcher runs as arm64"},
        {"arm64 runtime in an arm64e launcher",
         arm64e,
         Translation::Native,
         {arm64},
         universal,
         true,
         Action::Explain,
         "the library holds arm64 only, and the launcher runs as arm64e"},
        {"x86_64 runtime under Rosetta that failed otherwise",
         x86_64,
         Translation::Translated,
         {x86_64},
         universal,
         true,
         Action::LoaderText,
         ""},
        {"x86_64h runtime in an x86_64 launcher",
         x86_64,
         Translation::Native,
         {x86_64h},
         universal,
         true,
         Action::LoaderText,
         ""},
        {"arm64 runtime opened using Rosetta",
         x86_64,
         Translation::Translated,
         {arm64},
         universal,
         true,
         Action::Explain,
         underRosetta + ": open the app without \"Open using Rosetta\""},
        {"the same, the launcher's own file unread",
         x86_64,
         Translation::Translated,
         {arm64},
         unread,
         true,
         Action::Explain,
         underRosetta + ": open the app without \"Open using Rosetta\""},
        {"arm64 runtime, x86_64 first in LSArchitecturePriority",
         x86_64,
         Translation::Translated,
         {arm64},
         x86_64First,
         true,
         Action::Explain,
         underRosetta +
             ": the app's Info.plist puts x86_64 before arm64 in LSArchitecturePriority"},
        {"the same, arm64e beside it",
         x86_64,
         Translation::Translated,
         {arm64, arm64e},
         x86_64First,
         true,
         Action::Explain,
         "the library holds arm64, arm64e only, and the launcher runs as x86_64 under Rosetta 2: "
         "the app's Info.plist puts x86_64 before arm64 in LSArchitecturePriority"},
        {"arm64 runtime in a thin x86_64 launcher under Rosetta",
         x86_64,
         Translation::Translated,
         {arm64},
         thinX86_64,
         true,
         Action::Explain,
         underRosetta + ": the launcher has no arm64 slice, so it cannot load this runtime"},
        {"the same, x86_64 first in LSArchitecturePriority too",
         x86_64,
         Translation::Translated,
         {arm64},
         thinX86_64First,
         true,
         Action::Explain,
         underRosetta + ": the launcher has no arm64 slice, so it cannot load this runtime"},
        {"arm64e runtime under Rosetta",
         x86_64,
         Translation::Translated,
         {arm64e},
         x86_64First,
         true,
         Action::Explain,
         arm64eOnly + " under Rosetta 2"},
        {"arm64e runtime on an Intel Mac",
         x86_64,
         Translation::Native,
         {arm64e},
         thinX86_64,
         true,
         Action::Explain,
         arm64eOnly},
        {"arm64 runtime on an Intel Mac",
         x86_64,
         Translation::Native,
         {arm64},
         universal,
         true,
         Action::Explain,
         arm64Only + ": it needs a Mac with Apple silicon"},
        {"arm64 runtime on an older Intel Mac",
         x86_64,
         Translation::Unavailable,
         {arm64, arm64e},
         universal,
         true,
         Action::Explain,
         "the library holds arm64, arm64e only, and the launcher runs as x86_64: it needs a Mac "
         "with Apple silicon"},
        {"arm64 runtime on an Intel Mac, thin x86_64 launcher",
         x86_64,
         Translation::Native,
         {arm64},
         thinX86_64,
         true,
         Action::Explain,
         arm64Only + ": it needs a Mac with Apple silicon and a launcher with an arm64 slice"},
        {"runtime of old Macs",
         x86_64,
         Translation::Native,
         {i386, ppc},
         universal,
         true,
         Action::Explain,
         "the library holds i386, ppc only, and the launcher runs as x86_64"},
        {"AArch64 library on x86-64 Linux",
         elfX86,
         Translation::Unavailable,
         {elfArm},
         unread,
         true,
         Action::Explain,
         "the library holds aarch64 only, and the launcher runs as x86_64"},
        {"x86-64 library on AArch64 Linux",
         elfArm,
         Translation::Unavailable,
         {elfX86},
         unread,
         true,
         Action::Explain,
         "the library holds x86_64 only, and the launcher runs as aarch64"},
        {"32-bit library of the same ELF machine",
         elfArm,
         Translation::Unavailable,
         {Arch{Format::Elf, elfAArch64, 1}},
         unread,
         true,
         Action::Explain,
         "the library holds aarch64 (32-bit) only, and the launcher runs as aarch64"},
        {"Mach-O file on Linux",
         elfX86,
         Translation::Unavailable,
         {x86_64},
         unread,
         true,
         Action::LoaderText,
         ""},
        {"ELF file on a Mac",
         arm64,
         Translation::Native,
         {elfX86},
         universal,
         true,
         Action::LoaderText,
         ""},
        {"no machine read",
         arm64,
         Translation::Native,
         {},
         universal,
         true,
         Action::LoaderText,
         ""},
    };
    return cases;
}

}  // namespace

TEST(LibraryArch, DecidesByTheMachinesOnBothSides) {
    for (const DecisionCase& c : decisionCases()) {
        const LibraryArch::Decision decision = LibraryArch::decide(
            c.running, c.translation, c.library, c.launcher, c.environmentAsStarted);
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
    writeFile(dir / "launcher", universalLauncher);
    writeFile(dir / "script", "#!/bin/sh\n");
    writeFile(dir / "cut", machOHeader(cpuX86_64, 3).substr(0, 20));
    // The header of a universal x86_64 file, the slice lost.
    writeFile(dir / "header only", universalHeader({{cpuX86_64, subtypeX86_64All}}));
    makeFifo(dir / "fifo");
    for (const char* name : {"script", "cut", "header only", "fifo", "missing", ""}) {
        sys = System();
        sys.launcherPath = dir / "launcher";
        EXPECT_EQ(LibraryArch::explainLoadFailure(dir / name, "loader text"), "loader text")
            << name;
        EXPECT_TRUE(sys.spawns.empty()) << name;
    }

    writeFile(dir / "libyln.dylib", machOHeader(cpuX86_64, subtypeX86_64All));
    sys = System();
    sys.launcherPath = dir / "launcher";
    sys.running = std::nullopt;
    EXPECT_EQ(LibraryArch::explainLoadFailure(dir / "libyln.dylib", "loader text"), "loader text");
    EXPECT_TRUE(sys.spawns.empty());
}

// In place, preferring x86_64, with the very arguments and environment the
// process was started with; only in a process that the system does not
// translate yet, and never once the start set its variables.
TEST(LibraryArch, StartsAnX86_64RuntimeUnderRosetta) {
    TempDir dir;
    const std::string launcher = dir / "Demo";
    writeFile(launcher, universalLauncher);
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
    sys.launcherPath = launcher;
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
    // Launch Services' choice explains nothing here.
    EXPECT_TRUE(sys.infoKeys.empty());

    sys = System();
    sys.launcherPath = launcher;
    sys.spawnError = ENOEXEC;
    EXPECT_EQ(LibraryArch::explainLoadFailure(library, "loader text"),
              "the library holds x86_64 only, and the launcher runs as arm64: starting it as "
              "x86_64 under Rosetta 2 failed: " +
                  std::string(std::strerror(ENOEXEC)));

    for (const std::optional<int> translated : {std::optional<int>(1), std::optional<int>()}) {
        sys = System();
        sys.launcherPath = launcher;
        sys.translated = translated;
        LibraryArch::explainLoadFailure(library, "loader text");
        EXPECT_TRUE(sys.spawns.empty());
    }

    // A start that reached the runtime set its variables: a second entry of
    // main whose load failed would hand them to the new image.
    sys = System();
    sys.launcherPath = launcher;
    Yvm yvm;
    yvm.setPath(YLN_FIXTURE_LIB).addArgument("Demo").addEnvVariable("LIBRARY_ARCH_TEST", "set");
    yvm.launch();
    EXPECT_EQ(LibraryArch::explainLoadFailure(library, "loader text"),
              "the library holds x86_64 only, and the launcher runs as arm64");
    EXPECT_TRUE(sys.spawns.empty());
}

// The launcher's own file, read as the library's is, through the symbolic
// link it was started by: a launcher without an x86_64 slice cannot start
// again as x86_64, and says so instead of trying.
TEST(LibraryArch, StartsAgainOnlyWhenItsOwnFileHoldsX86_64) {
    TempDir dir;
    const std::string library = dir / "libyln.dylib";
    writeFile(library, machOHeader(cpuX86_64, subtypeX86_64All));
    SysInfo::argc = 1;
    SysInfo::argv = demoArgv;
    static const struct {
        const char* what;
        std::string launcher;
        size_t spawns;
    } cases[] = {
        {"universal", universalLauncher, 1},
        {"thin arm64", machOHeader(cpuArm64, subtypeArm64All), 0},
        {"universal of arm64 and arm64e",
         fileOf(universalHeader({{cpuArm64, subtypeArm64All}, {cpuArm64, subtypeArm64e}}),
                sliceBytes * 3),
         0},
        // The system knows its slices then.
        {"unreadable", "", 1},
    };
    for (const auto& c : cases) {
        if (!c.launcher.empty()) {
            writeFile(dir / "Demo", c.launcher);
        } else {
            std::filesystem::remove(dir / "Demo");
            makeFifo(dir / "Demo");
        }
        std::filesystem::remove(dir / "link");
        makeSymlink("Demo", dir / "link");
        sys = System();
        sys.launcherPath = dir / "link";
        const std::string text = LibraryArch::explainLoadFailure(library, "loader text");
        EXPECT_EQ(sys.spawns.size(), c.spawns) << c.what;
        if (c.spawns == 0) {
            EXPECT_EQ(text,
                      "the library holds x86_64 only, and the launcher runs as arm64: the "
                      "launcher has no x86_64 slice, so it cannot start this runtime under "
                      "Rosetta 2")
                << c.what;
        }
        std::filesystem::remove(dir / "Demo");
    }
}

// Why a process of the universal launcher runs as x86_64 on Apple silicon:
// the Info.plist's LSArchitecturePriority, read only then, or else the
// person's choice in Finder.
TEST(LibraryArch, ReadsLSArchitecturePriorityOnlyWhenTranslated) {
    TempDir dir;
    writeFile(dir / "Demo", universalLauncher);
    const std::string library = dir / "libyln.dylib";
    writeFile(library, machOHeader(cpuArm64, subtypeArm64All));
    const auto string = [](const char* text) { return Object{Object::String, text, {}}; };
    static const Object x86_64Name = string("x86_64"), arm64Name = string("arm64"),
                        i386Name = string("i386"), arm64eName = string("arm64e"),
                        number{Object::Number, "", {}};
    const auto array = [](std::vector<const Object*> items) {
        return Object{Object::Array, "", std::move(items)};
    };
    const std::string prefix =
        "the library holds arm64 only, and the launcher runs as x86_64 under Rosetta 2: ";
    const std::string priority =
        prefix + "the app's Info.plist puts x86_64 before arm64 in LSArchitecturePriority";
    const std::string rosetta = prefix + "open the app without \"Open using Rosetta\"";
    const struct {
        const char* what;
        std::optional<Object> value;
        bool mainBundle;
        std::string text;
    } cases[] = {
        {"x86_64 first", array({&x86_64Name, &arm64Name}), true, priority},
        {"x86_64 alone", array({&x86_64Name}), true, priority},
        {"x86_64 after a machine the Mac does not run", array({&i386Name, &x86_64Name, &arm64Name}),
         true, priority},
        {"x86_64 after a value of another type", array({&number, &x86_64Name}), true, priority},
        {"arm64 first", array({&arm64Name, &x86_64Name}), true, rosetta},
        {"arm64e, then x86_64", array({&arm64eName, &x86_64Name}), true, priority},
        {"an empty array", array({}), true, rosetta},
        {"the name alone, no array", x86_64Name, true, rosetta},
        {"no such key", std::nullopt, true, rosetta},
        {"no main bundle", array({&x86_64Name}), false, rosetta},
    };
    for (const auto& c : cases) {
        sys = System();
        sys.launcherPath = dir / "Demo";
        sys.running = x86_64;
        sys.translated = 1;
        sys.hasMainBundle = c.mainBundle;
        sys.architecturePriority = c.value ? &*c.value : nullptr;
        EXPECT_EQ(LibraryArch::explainLoadFailure(library, "loader text"), c.text) << c.what;
        EXPECT_EQ(sys.infoKeys, c.mainBundle ? std::vector<std::string>{"LSArchitecturePriority"}
                                             : std::vector<std::string>())
            << c.what;
        for (const auto& made : sys.strings) {
            EXPECT_EQ(sys.releases[made.get()], 1) << c.what << ": " << made->text;
        }
    }

    // An Intel Mac: no Launch Services choice to explain.
    sys = System();
    sys.launcherPath = dir / "Demo";
    sys.running = x86_64;
    sys.architecturePriority = &x86_64Name;
    EXPECT_EQ(LibraryArch::explainLoadFailure(library, "loader text"),
              "the library holds arm64 only, and the launcher runs as x86_64: it needs a Mac with "
              "Apple silicon");
    EXPECT_TRUE(sys.infoKeys.empty());
}

// The lines of README's section on the two machines: each failure line is one
// that the decision gives, and the trace line and the failure of a start
// under Rosetta 2 are what a runtime at the place shown gives.
TEST(LibraryArch, ReadmeShowsTheLinesTheLauncherWrites) {
    TempDir dir;
    writeFile(dir / "Demo", universalLauncher);
    const std::string shownLibrary =
        "/Applications/Demo.app/Contents/runtime/Contents/Home/lib/libyln.dylib";
    const std::string library = dir.path() + shownLibrary;
    writeFile(library, machOHeader(cpuX86_64, subtypeX86_64All));
    const std::string failure = "dlopen(" + shownLibrary + ") failed. Error: ";
    SysInfo::argc = 1;
    SysInfo::argv = demoArgv;

    sys = System();
    sys.launcherPath = dir / "Demo";
    std::set<std::string> written;
    {
        RecordDefaultLogger log;
        written.insert(failure + LibraryArch::explainLoadFailure(library, "loader text"));
        ASSERT_EQ(log.recorder.events.size(), 1u);
        std::string trace = log.recorder.events[0].message;
        trace.replace(trace.find(dir.path()), dir.path().size(), "");
        written.insert(trace);
    }
    for (const DecisionCase& c : decisionCases()) {
        if (c.action == Action::Explain) {
            written.insert(failure + c.text);
        }
    }

    size_t shown = 0;
    bool inSection = false;
    for (const std::string& line : splitLines(readFile(README_PATH))) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## Apple silicon and Intel";
        } else if (inSection && line.rfind("    ", 0) == 0) {
            ++shown;
            EXPECT_EQ(written.count(line.substr(4)), 1u) << line;
        }
    }
    EXPECT_GE(shown, 2u);
}
