#include "BenchSupport.h"

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "Log.h"
#include "app.h"

namespace bench_support {

namespace {

NopLogAppender nopLogAppender;

// What the launch frame sets for its routine when QUORVANE_DEBUG is off.
const bool silentLogger = [] {
    Logger::defaultLogger() =
        Logger(&nopLogAppender, static_cast<Logger::LogLevel>(Logger::Error + 1));
    return true;
}();

// The first touch of fresh memory costs far more on some virtual machines
// (13 us a page here) than the work measured. Small sizes reuse the memory of
// the previous iteration, large ones would get fresh pages from mmap or after
// a trim each time; so no size gets fresh pages: the heap serves every block
// and keeps what is freed.
const bool reusedMemory = [] {
    return mallopt(M_MMAP_MAX, 0) == 1 && mallopt(M_TRIM_THRESHOLD, INT_MAX) == 1;
}();

}  // namespace

void itemSizes(benchmark::internal::Benchmark* b) {
    // One warm-up run at least, so that the largest sizes, which run once,
    // are not measured on their first touch of the heap either. Other
    // processes only ever add time: with repetitions, the least is the figure
    // to compare.
    b->RangeMultiplier(10)
        ->Range(1000, 1000000)
        ->MinWarmUpTime(0.1)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->Unit(benchmark::kMillisecond);
}

void reportPerItem(benchmark::State& state, std::int64_t items) {
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["per_item"] = benchmark::Counter(
        static_cast<double>(items),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string mixedConfiguration(std::int64_t lines) {
    std::string text = "[Application]\n";
    for (std::int64_t i = 1; i < lines; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0:
                text += "; written by the packaging tool, line " + n + "\n";
                break;
            case 1:
                text += "app.classpath=$APPDIR/lib/library-" + n + ".yar\n";
                break;
            case 2:
                text += "app.modulepath=$ROOTDIR/Contents/app/mods/module-" + n + "\n";
                break;
            default:
                text += "app.comment=a key that the launcher ignores " + n + "\n";
                break;
        }
    }
    return text;
}

std::string valuesConfiguration(const std::string& section, const std::string& key,
                                std::int64_t values) {
    std::string text = "[" + section + "]\n";
    for (std::int64_t i = 0; i < values; ++i) {
        text += key + "=$APPDIR/lib/library-" + std::to_string(i) + ".yar\n";
    }
    return text;
}

}  // namespace bench_support
