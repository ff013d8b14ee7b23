#include "LibraryArch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "Log.h"
#include "MacPlatform.h"
#include "SysInfo.h"

extern "C" {
extern char** environ;
}

namespace LibraryArch {

namespace {

using BinaryArch::Arch;
using BinaryArch::Format;

constexpr std::uint32_t cpuTypeArm64 = 0x0100000c;

bool environmentAsStarted = true;

bool isMachO(const Arch& arch, std::uint32_t type) {
    return arch.format == Format::MachO && arch.type == type;
}

// Whether a process that runs as running loads a slice for arch, after
// dyld's grading of slices (GradedArchs::forCurrentOS in its sources): an
// arm64e process loads arm64e alone; an arm64 process runs with pointer
// authentication off and loads arm64, and arm64e only where dyld does not
// keep arm64e to the system's own binaries (its "keysoff_pb" grading), which
// a runtime library never is. So arm64e does not count for arm64: the
// decision comes only after the loader refused the library, and a library
// that holds arm64e beside x86_64 then starts under Rosetta 2 under either
// grading. x86_64h loads into x86_64 processes on Haswell and later;
// counting it as loadable leaves the loader's own text.
bool loads(const Arch& running, const Arch& arch) {
    if (running.format != arch.format || running.type != arch.type) {
        return false;
    }
    return isMachO(running, static_cast<std::uint32_t>(macCpuTypeX86_64)) ||
           running.subtype == arch.subtype;
}

std::string names(const std::vector<Arch>& archs) {
    std::string text;
    for (const Arch& arch : archs) {
        text += (text.empty() ? "" : ", ") + BinaryArch::name(arch);
    }
    return text;
}

std::string mismatch(const Arch& running, Translation translation,
                     const std::vector<Arch>& library) {
    std::string text = "the library holds " + names(library) + " only, and the launcher runs as " +
                       BinaryArch::name(running);
    if (translation == Translation::Translated) {
        text += " under Rosetta 2";
    }
    return text;
}

bool holds(const std::vector<Arch>& archs, std::uint32_t type) {
    return std::any_of(archs.begin(), archs.end(),
                       [type](const Arch& arch) { return isMachO(arch, type); });
}

// A launcher whose own slices are unknown may hold any.
bool launcherHolds(const Launcher& launcher, std::uint32_t type) {
    return launcher.slices.empty() || holds(launcher.slices, type);
}

// Why an x86_64 process cannot load a library that an arm64 process would:
// the Mac, or what had the system start the app as x86_64.
std::string arm64Advice(Translation translation, const Launcher& launcher) {
    const bool launcherHoldsArm64 = launcherHolds(launcher, cpuTypeArm64);
    if (translation != Translation::Translated) {
        return launcherHoldsArm64 ? ": it needs a Mac with Apple silicon"
                                  : ": it needs a Mac with Apple silicon and a launcher with an "
                                    "arm64 slice";
    }
    if (!launcherHoldsArm64) {
        return ": the launcher has no arm64 slice, so it cannot load this runtime";
    }
    if (launcher.x86_64First) {
        return ": the app's Info.plist puts x86_64 before arm64 in LSArchitecturePriority";
    }
    return ": open the app without \"Open using Rosetta\"";
}

}  // namespace

Decision decide(const Arch& running, Translation translation, const std::vector<Arch>& library,
                const Launcher& launcher, bool environmentAsStarted) {
    // A file of another format is no library of this system's kind, which
    // the loader says itself.
    const bool comparable =
        !library.empty() && std::all_of(library.begin(), library.end(), [&](const Arch& arch) {
            return arch.format == running.format;
        });
    if (!comparable || std::any_of(library.begin(), library.end(),
                                   [&](const Arch& arch) { return loads(running, arch); })) {
        return Decision{Action::LoaderText, std::string()};
    }
    const std::uint32_t x86_64 = static_cast<std::uint32_t>(macCpuTypeX86_64);
    std::string text = mismatch(running, translation, library);
    // A translated process never re-executes, so there is no loop.
    if (isMachO(running, cpuTypeArm64) && translation == Translation::Native &&
        holds(library, x86_64)) {
        if (!launcherHolds(launcher, x86_64)) {
            return Decision{Action::Explain, text +
                                                 ": the launcher has no x86_64 slice, so it "
                                                 "cannot start this runtime under Rosetta 2"};
        }
        if (environmentAsStarted) {
            return Decision{Action::Reexecute, std::string()};
        }
    }
    // What the arm64 slice of a launcher would load.
    const Arch arm64{Format::MachO, cpuTypeArm64, 0};
    if (isMachO(running, x86_64) &&
        std::any_of(library.begin(), library.end(),
                    [&](const Arch& arch) { return loads(arm64, arch); })) {
        text += arm64Advice(translation, launcher);
    }
    return Decision{Action::Explain, text};
}

std::string reexecutionFailure(const Arch& running, const std::vector<Arch>& library,
                               int errorNumber) {
    const std::string text = mismatch(running, Translation::Native, library);
    if (errorNumber == macBadArchError) {
        return text + ": install Rosetta 2 to start it (softwareupdate --install-rosetta)";
    }
    return text + ": starting it as x86_64 under Rosetta 2 failed: " + crtError(errorNumber);
}

// The size tells whether the slices that a universal header lists lie in
// the file.
std::vector<Arch> readMachines(const std::string& path) {
    std::string header;
    struct stat status;
    try {
        const FileUtils::FileHandle file = FileUtils::openTextFile(path);
        if (fstat(fileno(file.get()), &status) != 0) {
            return {};
        }
        const int error = FileUtils::readPieces(file.get(), [&header](std::string_view piece) {
            header.append(piece.substr(0, BinaryArch::headerBytes - header.size()));
            return header.size() < BinaryArch::headerBytes;
        });
        if (error != 0) {
            return {};
        }
    } catch (const std::runtime_error&) {
        return {};
    }
    return BinaryArch::read(header, static_cast<std::uint64_t>(status.st_size));
}

std::vector<Arch> ownMachines() {
    try {
        return readMachines(SysInfo::getProcessModulePath());
    } catch (const std::runtime_error&) {
        return {};
    }
}

std::string explainLoadFailure(const std::string& path, const std::string& loaderText) {
    const std::vector<Arch> library = readMachines(path);
    const std::optional<Arch> runningArch = library.empty() ? std::nullopt : running();
    if (!runningArch) {
        return loaderText;
    }
    const Translation translated = translation();
    // Launch Services' choice of a slice explains only a translated process:
    // the Info.plist is read on this path alone.
    const Launcher launcher{ownMachines(), translated == Translation::Translated && x86_64First()};
    const Decision decision =
        decide(*runningArch, translated, library, launcher, environmentAsStarted);
    switch (decision.action) {
        case Action::LoaderText:
            return loaderText;
        case Action::Explain:
            return decision.text;
        case Action::Reexecute:
            break;
    }
    LOG_TRACE("The runtime library \"" << path << "\" holds " << names(library)
                                       << " only: starting again as x86_64 under Rosetta 2");
    const int error = reexecuteAsX86_64(SysInfo::getProcessModulePath(), SysInfo::argv, environ);
    return reexecutionFailure(*runningArch, library, error);
}

void environmentChanged() {
    environmentAsStarted = false;
}

}  // namespace LibraryArch
