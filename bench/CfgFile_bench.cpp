// The configuration reader and the macro expansion, per line and per value.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "CfgFile.h"

using bench_support::itemSizes;
using bench_support::mixedConfiguration;
using bench_support::reportPerItem;
using bench_support::valuesConfiguration;

namespace {

const CfgFile::MacroMap macros = {
    {"$APPDIR", "/Applications/Sample Application.app/Contents/app"},
    {"$BINDIR", "/Applications/Sample Application.app/Contents/MacOS"},
    {"$ROOTDIR", "/Applications/Sample Application.app"},
};

void BM_CfgFileParse(benchmark::State& state) {
    const std::string text = mixedConfiguration(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CfgFile::parse(text, "Sample.cfg"));
    }
    reportPerItem(state, state.range(0));
}
BENCHMARK(BM_CfgFileParse)->Apply(itemSizes);

// The same lines read from a file, as the launcher reads them.
void BM_CfgFileLoad(benchmark::State& state) {
    char dir[] = "/tmp/applauncher-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::string path = std::string(dir) + "/Sample.cfg";
    {
        const std::string text = mixedConfiguration(state.range(0));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
            std::fclose(file) != 0) {
            state.SkipWithError("cannot write the configuration");
            return;
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(CfgFile::load(path));
    }
    reportPerItem(state, state.range(0));
    std::remove(path.c_str());
    rmdir(dir);
}
BENCHMARK(BM_CfgFileLoad)->Apply(itemSizes);

void BM_ExpandMacros(benchmark::State& state) {
    const CfgFile cfg = CfgFile::parse(
        valuesConfiguration("Application", "app.classpath", state.range(0)), "Sample.cfg");
    for (auto _ : state) {
        benchmark::DoNotOptimize(cfg.expandMacros(macros));
    }
    reportPerItem(state, state.range(0));
}
BENCHMARK(BM_ExpandMacros)->Apply(itemSizes);

}  // namespace
