// The process entry point. The runtime's launcher library may enter main a
// second time, on another thread, while the first entry is still inside
// YLN_Launch; the second entry only launches the stored description again.
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "AppLauncher.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "PackageFile.h"
#include "SysInfo.h"
#include "YvmLauncher.h"
#include "app.h"

namespace {

// Set once by the first entry, after the description is complete and before
// it is launched; never freed, so that a second entry can launch it.
Yvm* yvmLauncher = nullptr;

void launchYvm() {
    yvmLauncher->launch();
}

void initYvmLauncher() {
    const std::string launcherPath = SysInfo::getProcessModulePath();
    std::string rootDir = FileUtils::dirname(FileUtils::dirname(FileUtils::dirname(launcherPath)));
    // dirname never returns the root: going up from a launcher high in the
    // file system ends empty, and every path made from an empty root would
    // count from the current directory, which could then supply the
    // configuration and the runtime.
    if (rootDir.empty()) {
        rootDir = "/";
    }
    const std::string appDir = FileUtils::combinePath(rootDir, "Contents/app");

    const PackageFile packageFile = PackageFile::loadFromAppDir(appDir);

    AppLauncher appLauncher =
        AppLauncher()
            .setRootDir(rootDir)
            .addYvmLibName("Contents/Home/lib/libyln.dylib")
            .addYvmLibName("Contents/Home/lib/yln/libyln.dylib")
            .setAppDir(appDir)
            .setLibEnvVariableName("DYLD_LIBRARY_PATH")
            .setDefaultRuntimePath(FileUtils::combinePath(rootDir, "Contents/runtime"));

    if (!packageFile.packageName().empty()) {
        std::string homeDir;
        try {
            homeDir = SysInfo::getEnvVariable("HOME");
        } catch (const std::runtime_error& e) {
            reportError(QV_SOURCE_CODE_POS, e);
        } catch (...) {
            reportUnknownError(QV_SOURCE_CODE_POS);
        }
        if (!homeDir.empty()) {
            appLauncher.addCfgFileSearchDir(FileUtils::combinePath(
                FileUtils::combinePath(homeDir, "Library/Application Support"),
                packageFile.packageName()));
        }
    }

    yvmLauncher = appLauncher.createYvmLauncher().release();
    yvmLauncher->launch();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (yvmLauncher) {
        return app::launch(std::nothrow, launchYvm, nullptr);
    }
    SysInfo::argc = argc;
    SysInfo::argv = argv;
    return app::launch(std::nothrow, initYvmLauncher, nullptr);
}
