// The runtime's argument vector built from a configuration, and its flat
// record, per value and per argument.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "CfgFile.h"
#include "YvmLauncher.h"

using bench_support::itemSizes;
using bench_support::reportPerItem;
using bench_support::valuesConfiguration;

namespace {

CfgFile configuration(const std::string& section, const std::string& key, std::int64_t values) {
    return CfgFile::parse(valuesConfiguration(section, key, values), "Sample.cfg");
}

void initFromConfigFile(benchmark::State& state, const CfgFile& cfg) {
    for (auto _ : state) {
        Yvm yvm;
        yvm.initFromConfigFile(cfg);
        benchmark::DoNotOptimize(yvm.getArguments().data());
    }
    reportPerItem(state, state.range(0));
}

// All values join into the one argument after "-classpath".
void BM_InitFromConfigFileClassPath(benchmark::State& state) {
    initFromConfigFile(state, configuration("Application", "app.classpath", state.range(0)));
}
BENCHMARK(BM_InitFromConfigFileClassPath)->Apply(itemSizes);

// One argument per value.
void BM_InitFromConfigFileArguments(benchmark::State& state) {
    initFromConfigFile(state, configuration("ArgOptions", "arguments", state.range(0)));
}
BENCHMARK(BM_InitFromConfigFileArguments)->Apply(itemSizes);

// What a launch does before it opens the library: hand the description over,
// measure and fill the flat record through the callbacks, release both.
void BM_FlatRecord(benchmark::State& state) {
    Yvm yvm;
    yvm.setPath(
        "/Applications/Sample Application.app/Contents/runtime/Contents/Home/lib/libyln.dylib");
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        yvm.addArgument("/Applications/Sample Application.app/Contents/app/lib/library-" +
                        std::to_string(i) + ".yar");
    }
    yvm.addEnvVariable("DYLD_LIBRARY_PATH", ":/Applications/Sample Application.app/Contents/app");
    const YvmlLauncherCallbacks* callbacks = yvmLauncherCallbacks();
    for (auto _ : state) {
        void* handle = yvm.exportLauncher();
        const std::int32_t size = callbacks->getYvmlLauncherDataSize(handle);
        void* block = std::malloc(static_cast<std::size_t>(size));
        benchmark::DoNotOptimize(
            callbacks->initYvmlLauncherData(handle, static_cast<YvmlLauncherData*>(block), size));
        callbacks->closeHandle(handle);
        std::free(block);
    }
    reportPerItem(state, state.range(0));
}
BENCHMARK(BM_FlatRecord)->Apply(itemSizes);

}  // namespace
