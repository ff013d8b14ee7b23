#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Dll.h"
#include "RawError.h"
#include "TestSupport.h"
#include "YlnFixtureRecord.h"
#include "YlnLaunch.h"

using testing_support::errorOf;
using testing_support::FixtureCall;
using testing_support::isLibraryLoaded;
using testing_support::readFixtureCalls;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// The library is opened without a visibility flag, so with the system's
// default: Linux keeps its symbols to it (RTLD_LOCAL), macOS makes them
// global (RTLD_GLOBAL).
#ifdef __APPLE__
const bool defaultVisibilityIsGlobal = true;
#else
const bool defaultVisibilityIsGlobal = false;
#endif

}  // namespace

TEST(Dll, EachCopyHoldsAndGivesBackItsOwnReference) {
    ASSERT_FALSE(isLibraryLoaded(YLN_FIXTURE_LIB));
    {
        const Dll first(YLN_FIXTURE_LIB);
        EXPECT_TRUE(isLibraryLoaded(YLN_FIXTURE_LIB));
        EXPECT_EQ(dlsym(RTLD_DEFAULT, "YLN_Launch") != nullptr, defaultVisibilityIsGlobal);
        {
            const Dll copy(first);
            EXPECT_EQ(copy.getPath(), YLN_FIXTURE_LIB);
            EXPECT_NE(copy.getFunction("YLN_Launch", true), nullptr);
        }
        EXPECT_TRUE(isLibraryLoaded(YLN_FIXTURE_LIB));
        EXPECT_NE(first.getFunction("YLN_Launch", true), nullptr);
    }
    EXPECT_FALSE(isLibraryLoaded(YLN_FIXTURE_LIB));
}

TEST(Dll, GetFunctionWithoutMustExistGivesNullForAMissingName) {
    const Dll library(YLN_FIXTURE_NO_ENTRY_LIB);
    EXPECT_EQ(library.getFunction("YLN_Launch", false), nullptr);
    EXPECT_NE(library.getFunction("YLN_NotTheEntry", false), nullptr);
}

TEST(Dll, FunctionStaysCallableAfterItsDllIsGone) {
    TempDir dir;
    const ScopedEnv record("YLN_FIXTURE_RECORD", dir / "record");
    const ScopedEnv status("YLN_FIXTURE_STATUS", "7");
    std::optional<DllFunction<void*>> function;
    {
        const Dll library(YLN_FIXTURE_LIB);
        function.emplace(library, "YLN_Launch");
    }
    ASSERT_TRUE(isLibraryLoaded(YLN_FIXTURE_LIB));

    const auto launch = reinterpret_cast<YLN_LaunchFuncType>(static_cast<void*>(*function));
    char exe[] = "/Demo.app/Contents/MacOS/Demo";
    char arg[] = "-Dx=1";
    char* argv[] = {exe, arg, nullptr};
    EXPECT_EQ(launch(2, argv, 0, 0, 0, 0, "", "", "yeln", "yeln", 0, 0, 0, 0), 7);
    const std::vector<FixtureCall> calls = readFixtureCalls(dir / "record");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{exe, arg}));
    EXPECT_EQ(calls[0].fixed, testing_support::launcherFixedArgs);

    function.reset();
    EXPECT_FALSE(isLibraryLoaded(YLN_FIXTURE_LIB));
}

// The library has the entry point, an absolute symbol of the value 0, but
// there is nothing to call. glibc's loader finds the name and hands back null
// without an error; dyld may hand back null with an error, as for a missing
// name, which is then reported as such.
TEST(Dll, FunctionFoundAtAddressZeroIsNotAvailable) {
    const std::string library = YLN_FIXTURE_NULL_ENTRY_LIB;
    const auto makeFunction = [&] {
        const DllFunction<void*> function(Dll(library), "YLN_Launch");
        static_cast<void>(static_cast<void*>(function));
    };
    if (testing_support::loaderFindsSymbol(library, "YLN_Launch")) {
        EXPECT_EQ(Dll(library).getFunction("YLN_Launch", true), nullptr);
        EXPECT_EQ(errorOf(makeFunction), "YLN_Launch() function is not available in " + library);
    } else {
        const std::string prefix = "dlsym(" + library + ", YLN_Launch) failed. Error: ";
        const std::string message = errorOf(makeFunction);
        EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
    }
    EXPECT_FALSE(isLibraryLoaded(library));
}

// Each failure names the call and its arguments, then the loader's own cause
// in the loader's own words, which differ between systems (glibc: "invalid
// ELF header", dyld: "not a mach-o file"); each names what it could not load
// or find. Nothing stays loaded.
TEST(Dll, FailuresNameTheCallAndTheLoadersCause) {
    TempDir dir;
    const std::string missing = dir / "none/libyln.dylib";
    const std::string garbage = dir / "garbage/libyln.dylib";
    writeFile(garbage, std::string(256, '\x7f'));
    const std::string noEntry = YLN_FIXTURE_NO_ENTRY_LIB;

    const struct {
        const char* what;
        std::function<void()> action;
        std::string prefix;
        std::string named;  // what the loader's text names
        std::string library;
    } cases[] = {
        {"missing file", [&] { Dll d(missing); },
         "dlopen(" + missing + ") failed. Error: ", missing, missing},
        {"not a library", [&] { Dll d(garbage); },
         "dlopen(" + garbage + ") failed. Error: ", garbage, garbage},
        {"missing function", [&] { Dll(noEntry).getFunction("YLN_Launch", true); },
         "dlsym(" + noEntry + ", YLN_Launch) failed. Error: ", "YLN_Launch", noEntry},
        {"function object for a missing function",
         [&] { DllFunction<void*>(Dll(noEntry), "YLN_Launch"); },
         "dlsym(" + noEntry + ", YLN_Launch) failed. Error: ", "YLN_Launch", noEntry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = errorOf(c.action);
        EXPECT_EQ(message.substr(0, c.prefix.size()), c.prefix) << message;
        EXPECT_NE(message.find(c.named, c.prefix.size()), std::string::npos) << message;
        EXPECT_FALSE(isLibraryLoaded(c.library));
    }
}

// The loader itself would wait for a writer of a FIFO or read a device without
// end, as would a test of whether the file is loaded.
TEST(Dll, SpecialFilesAreRefusedWithoutOpeningThem) {
    TempDir dir;
    testing_support::makeFifo(dir / "fifo/libyln.dylib");
    testing_support::makeSocket(dir / "socket/libyln.dylib");
    testing_support::makeSymlink("/dev/zero", dir / "zero/libyln.dylib");
    struct Case {
        std::string path;
        const char* kind;
    };
    std::vector<Case> cases = {
        {dir / "fifo/libyln.dylib", "FIFO"},
        {dir / "socket/libyln.dylib", "socket"},
        {dir / "zero/libyln.dylib", "character device"},
    };
    if (const std::optional<std::string> device = testing_support::anyBlockDevice()) {
        cases.push_back({*device, "block device"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(errorOf([&] { Dll d(c.path); }),
                  "dlopen(" + c.path + ") failed. Error: not a library but a " + c.kind);
    }
}

// A runtime's library may carry code that refers to what this system lacks;
// bound lazily, it opens as long as that code is not called.
TEST(Dll, LibraryIsBoundLazily) {
    std::string error;
    try {
        const Dll library(YLN_FIXTURE_LAZY_LIB);
        EXPECT_NE(library.getFunction("YLN_Launch", true), nullptr);
    } catch (const QvErrorBase& e) {
        error = e.rawMessage();
    }
    EXPECT_EQ(error, "");
}
