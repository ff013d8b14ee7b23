#include "AppLauncher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "LogRecorder.h"
#include "RawError.h"
#include "SysInfo.h"
#include "TestSupport.h"
#include "YvmLauncher.h"

using testing_support::errorOf;
using testing_support::makeDirs;
using testing_support::RecordDefaultLogger;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Not the real DYLD_LIBRARY_PATH, so that the tests neither read nor disturb
// anything the test process was started with.
const char* const libVar = "APPLAUNCHER_TEST_LIBRARY_PATH";

const char* const firstLibName = "Contents/Home/lib/libyln.dylib";
const char* const secondLibName = "Contents/Home/lib/yln/libyln.dylib";

// AppLauncher takes the launcher path from the running executable: this test.
std::string launcherPath() {
    return SysInfo::getProcessModulePath();
}

std::string cfgFileName() {
    return FileUtils::basename(launcherPath()) + ".cfg";
}

// The directories of an application image under a test's own directory.
struct Image {
    explicit Image(const std::string& root)
        : root(root), appDir(root + "/Contents/app"), runtimeDir(root + "/Contents/runtime") {}

    std::string root;
    std::string appDir;
    std::string runtimeDir;

    // The launcher as the macOS start-up fills it.
    AppLauncher launcher() const {
        return AppLauncher()
            .setRootDir(root)
            .addYvmLibName(firstLibName)
            .addYvmLibName(secondLibName)
            .setAppDir(appDir)
            .setLibEnvVariableName(libVar)
            .setDefaultRuntimePath(runtimeDir);
    }

    void writeCfg(const std::string& text) const { writeFile(appDir + "/" + cfgFileName(), text); }

    // {ROOT}, {APP}, {BIN} and {EXE} in text replaced by this image's paths.
    std::string fill(std::string text) const {
        const std::pair<std::string, std::string> tokens[] = {
            {"{ROOT}", root},
            {"{APP}", appDir},
            {"{BIN}", FileUtils::dirname(launcherPath())},
            {"{EXE}", launcherPath()},
        };
        for (const auto& token : tokens) {
            text = tstrings::replace(text, token.first, token.second);
        }
        return text;
    }

    std::vector<std::string> fill(const std::vector<std::string>& texts) const {
        std::vector<std::string> result;
        for (const std::string& text : texts) {
            result.push_back(fill(text));
        }
        return result;
    }
};

std::vector<std::string> messagesOf(const RecordDefaultLogger& record, const char* function) {
    std::vector<std::string> messages;
    for (const LogEvent& event : record.recorder.events) {
        if (event.functionName == function) {
            EXPECT_EQ(event.levelName, "TRACE") << event.message;
            messages.push_back(event.message);
        }
    }
    return messages;
}

// SysInfo's command line is what main stores; here each test sets its own,
// and the one the test process was started with is put back afterwards.
class AppLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedArgc = SysInfo::argc;
        savedArgv = SysInfo::argv;
        setCommandLine({});
    }

    void TearDown() override {
        SysInfo::argc = savedArgc;
        SysInfo::argv = savedArgv;
    }

    // The program name "prog" followed by args.
    void setCommandLine(const std::vector<std::string>& args) {
        commandLine.assign(1, "prog");
        commandLine.insert(commandLine.end(), args.begin(), args.end());
        argvPointers.clear();
        for (std::string& arg : commandLine) {
            argvPointers.push_back(&arg[0]);
        }
        argvPointers.push_back(nullptr);
        SysInfo::argc = static_cast<int>(commandLine.size());
        SysInfo::argv = argvPointers.data();
    }

    const ScopedEnv libVarUnset{libVar, std::nullopt};

private:
    int savedArgc = 0;
    char** savedArgv = nullptr;
    std::vector<std::string> commandLine;
    std::vector<char*> argvPointers;
};

}  // namespace

TEST_F(AppLauncherTest, CfgFileComesFromTheFirstSearchDirectoryHoldingIt) {
    // Directories are named: "first" and "second" are searched in that order,
    // "app" is the application directory. A trailing "/" in a holding entry
    // makes the configuration a directory of that name.
    static const struct {
        const char* what;
        std::vector<std::string> searchDirs;
        std::vector<std::string> holding;
        std::string expected;
        std::vector<std::string> checked;
    } cases[] = {
        {"nothing searched, the file missing", {}, {}, "app", {}},
        {"nothing searched, the file present", {}, {"app"}, "app", {}},
        {"both searched hold it",
         {"first", "second"},
         {"first", "second", "app"},
         "first",
         {"first"}},
        {"only the second holds it",
         {"first", "second"},
         {"second", "app"},
         "second",
         {"first", "second"}},
        {"neither holds it", {"first", "second"}, {"app"}, "app", {"first", "second"}},
        {"neither holds it, nor the application",
         {"first", "second"},
         {},
         "app",
         {"first", "second"}},
        {"any kind of entry counts",
         {"first", "second"},
         {"second/"},
         "second",
         {"first", "second"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto cfgIn = [&](const std::string& name) {
            return dir / (name + "/" + cfgFileName());
        };
        makeDirs(dir / "app");
        for (const std::string& holder : c.holding) {
            if (holder.back() == '/') {
                makeDirs(cfgIn(holder.substr(0, holder.size() - 1)));
            } else {
                writeFile(cfgIn(holder), "[Application]\n");
            }
        }
        AppLauncher launcher = AppLauncher().setAppDir(dir / "app");
        for (const std::string& name : c.searchDirs) {
            launcher.addCfgFileSearchDir(dir / name);
        }
        std::vector<std::string> expectedRecords;
        for (const std::string& name : c.checked) {
            expectedRecords.push_back("Check [" + cfgIn(name) + "] file exit");
        }

        RecordDefaultLogger record;
        EXPECT_EQ(launcher.getCfgFilePath(), cfgIn(c.expected));
        EXPECT_EQ(messagesOf(record, "getCfgFilePath"), expectedRecords);
        EXPECT_EQ(record.recorder.events.size(), expectedRecords.size());
    }
}

TEST_F(AppLauncherTest, LibEnvVariableMustListTheAppDirExactly) {
    const std::string app = "/Apps/Demo.app/Contents/app";
    static const struct {
        const char* what;
        std::optional<std::string> value;
        bool contains;
    } cases[] = {
        {"unset", std::nullopt, false},
        {"empty", "", false},
        {"the application directory alone", "{APP}", true},
        {"with a trailing /", "{APP}/", false},
        {"among others with an empty piece", "a::{APP}:b", true},
        {"first", "{APP}:/usr/lib", true},
        {"last, after an empty piece", ":{APP}", true},
        {"a longer directory", "{APP}2", false},
        {"its parent", "/Apps/Demo.app/Contents", false},
        {"only as part of a piece", "x{APP}", false},
        {"separators only", ":::", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::string> value = c.value;
        if (value) {
            value = tstrings::replace(*value, "{APP}", app);
        }
        const ScopedEnv env(libVar, value);
        const AppLauncher launcher = AppLauncher().setAppDir(app).setLibEnvVariableName(libVar);
        EXPECT_EQ(launcher.libEnvVariableContainsAppDir(), c.contains);
    }
}

TEST_F(AppLauncherTest, ArgumentsFollowTheConfigurationAndTheCommandLine) {
    const std::string fullCfg =
        "[Application]\n"
        "app.version=1.0\n"
        "app.mainyar=$APPDIR/demo.yar\n"
        "app.mainmodule=demo.app/demo.Main\n"
        "app.mainclass=demo.Main\n"
        "app.classpath=$APPDIR/lib/core.yar\n"
        "app.classpath=$BINDIR/extra.yar\n"
        "app.modulepath=$APPDIR/mods\n"
        "app.modulepath=$ROOTDIR/mods\n"
        "app.splash=$APPDIR/splash.png\n"
        "app.memory=512m\n"
        "[YelnOptions]\n"
        "yeln-options=-Xmx512m\n"
        "yeln-options=-Ddemo.dirs=$ROOTDIR:$BINDIR\n"
        "[AppCDSYelnOptions]\n"
        "yeln-options=-Xshare:auto\n"
        "[ArgOptions]\n"
        "arguments=--greeting\n"
        "arguments=Hello, $APPDIR\n";
    const std::vector<std::string> fullHead = {
        "{EXE}",
        "--module-path",
        "{APP}/mods",
        "--module-path",
        "{ROOT}/mods",
        "-classpath",
        "{APP}/lib/core.yar:{BIN}/extra.yar",
        "-splash:{APP}/splash.png",
        "-Xmx512m",
        "-Ddemo.dirs={ROOT}:{BIN}",
        "-Dquorvane.app-path={EXE}",
        "-m",
        "demo.app/demo.Main",
        "demo.Main",
        "-yar",
        "{APP}/demo.yar",
    };
    const auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct {
        const char* what;
        std::string cfg;
        std::vector<std::string> commandLine;
        std::vector<std::string> expected;
    } cases[] = {
        {"the configured arguments", fullCfg, {}, with(fullHead, {"--greeting", "Hello, {APP}"})},
        {"command-line arguments replace them unexpanded",
         fullCfg,
         {"-psn_0_123", "--name", "$APPDIR", "$ROOTDIR/x", ""},
         with(fullHead, {"--name", "$APPDIR", "$ROOTDIR/x", ""})},
        {"a -psn_ argument alone is no command line",
         fullCfg,
         {"-psn_0_123"},
         with(fullHead, {"--greeting", "Hello, {APP}"})},
        {"command-line arguments without configured ones",
         "[Application]\napp.mainclass=demo.Main\n",
         {"a b"},
         {"{EXE}", "-Dquorvane.app-path={EXE}", "demo.Main", "a b"}},
        {"an empty configuration", "", {}, {"{EXE}", "-Dquorvane.app-path={EXE}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Image image(dir.path());
        image.writeCfg(c.cfg);
        writeFile(image.appDir + "/splash.png", "png");
        writeFile(image.runtimeDir + "/" + firstLibName, "lib");
        setCommandLine(c.commandLine);

        const std::unique_ptr<Yvm> yvm = image.launcher().createYvmLauncher();
        EXPECT_EQ(yvm->getArguments(), image.fill(c.expected));
        EXPECT_EQ(yvm->getPath(), image.runtimeDir + "/" + firstLibName);
    }
}

TEST_F(AppLauncherTest, LibEnvVariableGetsTheAppDirAppendedUnlessListed) {
    static const struct {
        const char* what;
        std::optional<std::string> value;
        std::vector<std::string> names;
        std::vector<std::string> values;
    } cases[] = {
        {"unset", std::nullopt, {libVar}, {":{APP}"}},
        {"empty", "", {libVar}, {":{APP}"}},
        {"listing it", "/usr/lib:{APP}", {}, {}},
        {"listing it with a trailing /", "/usr/lib:{APP}/", {libVar}, {"/usr/lib:{APP}/:{APP}"}},
        {"listing others", "/usr/lib", {libVar}, {"/usr/lib:{APP}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Image image(dir.path());
        image.writeCfg("");
        writeFile(image.runtimeDir + "/" + firstLibName, "lib");
        const ScopedEnv env(
            libVar, c.value ? std::optional<std::string>(image.fill(*c.value)) : std::nullopt);

        const std::unique_ptr<Yvm> yvm = image.launcher().createYvmLauncher();
        EXPECT_EQ(yvm->getEnvVariableNames(), c.names);
        EXPECT_EQ(yvm->getEnvVariableValues(), image.fill(c.values));
        // Only the description carries the change; the process keeps its own.
        const char* now = std::getenv(libVar);
        EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt,
                  c.value ? std::optional<std::string>(image.fill(*c.value)) : std::nullopt);
    }
}

TEST_F(AppLauncherTest, RuntimeLibraryIsTheFirstCandidateInTheRuntimeDirectory) {
    // Paths are relative to the image root; "" as the expected library means
    // the search fails, naming the runtime directory expected.
    static const struct {
        const char* what;
        std::string cfg;
        std::vector<std::string> files;
        std::string library;
        std::string runtimeDir;
        bool notFoundRecord;
    } cases[] = {
        {"both candidates in the default runtime",
         "",
         {"Contents/runtime/Contents/Home/lib/libyln.dylib",
          "Contents/runtime/Contents/Home/lib/yln/libyln.dylib"},
         "Contents/runtime/Contents/Home/lib/libyln.dylib",
         "Contents/runtime",
         true},
        {"only the second candidate",
         "",
         {"Contents/runtime/Contents/Home/lib/yln/libyln.dylib"},
         "Contents/runtime/Contents/Home/lib/yln/libyln.dylib",
         "Contents/runtime",
         true},
        {"no candidate", "", {"Contents/runtime/lib/libyln.dylib"}, "", "Contents/runtime", true},
        {"app.runtime wins over the default",
         "[Application]\napp.runtime=$ROOTDIR/shared\n",
         {"Contents/runtime/Contents/Home/lib/libyln.dylib",
          "shared/Contents/Home/lib/yln/libyln.dylib"},
         "shared/Contents/Home/lib/yln/libyln.dylib",
         "shared",
         false},
        {"the last app.runtime counts",
         "[Application]\napp.runtime=$ROOTDIR/old\napp.runtime=$ROOTDIR/new\n",
         {"old/Contents/Home/lib/libyln.dylib", "new/Contents/Home/lib/libyln.dylib"},
         "new/Contents/Home/lib/libyln.dylib",
         "new",
         false},
        {"app.runtime without a candidate",
         "[Application]\napp.runtime=$ROOTDIR/empty\n",
         {"Contents/runtime/Contents/Home/lib/libyln.dylib"},
         "",
         "empty",
         false},
        {"app.runtime in another section does not count",
         "[YelnOptions]\napp.runtime=$ROOTDIR/shared\n",
         {"Contents/runtime/Contents/Home/lib/libyln.dylib",
          "shared/Contents/Home/lib/libyln.dylib"},
         "Contents/runtime/Contents/Home/lib/libyln.dylib",
         "Contents/runtime",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Image image(dir.path());
        image.writeCfg(c.cfg);
        for (const std::string& file : c.files) {
            writeFile(dir / file, "lib");
        }
        const std::string runtimeDir = dir / c.runtimeDir;
        const std::vector<std::string> expectedRecords =
            c.notFoundRecord ? std::vector<std::string>{"Property \"app.runtime\" not found in "
                                                        "\"Application\" section of launcher "
                                                        "config file. Using Yeln runtime from \"" +
                                                        runtimeDir + "\" directory"}
                             : std::vector<std::string>{};

        RecordDefaultLogger record;
        if (c.library.empty()) {
            EXPECT_EQ(errorOf([&] { image.launcher().createYvmLauncher(); }),
                      "Failed to find YVM in \"" + runtimeDir + "\" directory.");
        } else {
            EXPECT_EQ(image.launcher().createYvmLauncher()->getPath(), dir / c.library);
        }
        EXPECT_EQ(messagesOf(record, "findYvmLib"), expectedRecords);
    }
}

TEST_F(AppLauncherTest, CreateYvmLauncherLogsTheCfgFilePath) {
    TempDir dir;
    const Image image(dir.path());
    image.writeCfg("");
    writeFile(image.runtimeDir + "/" + firstLibName, "lib");

    RecordDefaultLogger record;
    image.launcher().createYvmLauncher();
    EXPECT_EQ(messagesOf(record, "createYvmLauncher"),
              std::vector<std::string>{"Launcher config file path: \"" + image.appDir + "/" +
                                       cfgFileName() + "\""});
}

TEST_F(AppLauncherTest, CreateYvmLauncherPassesOnConfigurationFailures) {
    TempDir dir;
    // A replacement that holds the macro's own name never settles.
    const Image looping(dir / "$APPDIR/Demo.app");
    looping.writeCfg("[Application]\napp.mainyar=$APPDIR/demo.yar\n");
    writeFile(looping.runtimeDir + "/" + firstLibName, "lib");
    EXPECT_EQ(errorOf([&] { looping.launcher().createYvmLauncher(); }),
              "Macro expansion does not end in value \"$APPDIR/demo.yar\"");

    const Image missing(dir / "Missing.app");
    writeFile(missing.runtimeDir + "/" + firstLibName, "lib");
    const std::string cfg = missing.appDir + "/" + cfgFileName();
    EXPECT_EQ(errorOf([&] { missing.launcher().createYvmLauncher(); }),
              "Error opening \"" + cfg + "\" file: " + std::strerror(ENOENT));

    // The configuration is read before the runtime is looked for.
    const Image broken(dir / "Broken.app");
    broken.writeCfg("; the header lacks its bracket\n\n[Application\n");
    EXPECT_EQ(errorOf([&] { broken.launcher().createYvmLauncher(); }),
              "Error parsing [" + broken.appDir + "/" + cfgFileName() +
                  "] file at 3: Missing ']' character");
}
