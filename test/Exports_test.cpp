// The installed launcher exports main, which the runtime's launcher library
// looks up to enter it a second time, and nothing else: every other exported
// symbol could be bound by a library of the app in place of its own.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "TestSupport.h"

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;

namespace {

// The defined symbols of the dynamic symbol table, without version suffixes.
std::set<std::string> exportedSymbols(const std::string& executable) {
    const ProcessResult r = runProcess({APPLAUNCHER_NM, "-D", "--defined-only", executable}, {});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::set<std::string> names;
    std::istringstream lines(r.out);
    std::string address, type, name;
    while (lines >> address >> type >> name) {
        names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

#ifdef APPLAUNCHER_SHARED_CXX_RUNTIME
// Data of the shared C++ and sanitizer runtimes that the launcher's code uses
// directly is copied into the executable and exported from there, and so are
// the template instances that the C++ runtime defines too.
bool belongsToARuntime(const std::string& symbol) {
    // Names in std, with their type information, virtual tables and VTTs.
    static const char* const prefixes[] = {
        "_ZSt",    "_ZNSt",  "_ZNKSt",  "_ZTISt",  "_ZTINSt",  "_ZTSSt",  "_ZTSNSt",     "_ZTVSt",
        "_ZTVNSt", "_ZTTSt", "_ZTTNSt", "__asan_", "__ubsan_", "__lsan_", "__sanitizer_"};
    for (const char* prefix : prefixes) {
        if (symbol.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}
#endif

}  // namespace

TEST(Exports, InstalledLauncherExportsOnlyMain) {
    const TempDir prefix;
    const ProcessResult install =
        runProcess({APPLAUNCHER_CMAKE, "--install", APPLAUNCHER_BINARY_DIR, "--component",
                    "launcher", "--prefix", prefix.path()},
                   ProcessOptions());
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;

    const std::set<std::string> symbols =
        exportedSymbols(prefix / APPLAUNCHER_INSTALL_BINDIR "/applauncher");
    ASSERT_EQ(symbols.count("main"), 1u) << "main is not exported";
#ifdef APPLAUNCHER_SHARED_CXX_RUNTIME
    // None of the launcher's own symbols besides main may be exported.
    for (const std::string& symbol : symbols) {
        EXPECT_TRUE(symbol == "main" || belongsToARuntime(symbol)) << symbol;
    }
#else
    EXPECT_EQ(symbols, std::set<std::string>{"main"});
#endif
}
