#ifndef APPLAUNCHER_BENCH_SUPPORT_H
#define APPLAUNCHER_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

// Shared pieces of the micro-benchmarks. Each runs with the default logger as
// a silent launch frame has it while its routine runs: records discarded, no
// message built.
namespace bench_support {

// The sizes every benchmark runs at: 1,000 to 1,000,000 items by tens.
void itemSizes(benchmark::internal::Benchmark* b);

// Reports the cost of one item as the counter "per_item" (seconds; printed
// with an SI prefix) and the items per second.
void reportPerItem(benchmark::State& state, std::int64_t items);

// A configuration of `lines` lines in one [Application] section, as the
// packaging tool writes them: comments, class and module path values with
// macros, and keys the launcher ignores, in turn.
std::string mixedConfiguration(std::int64_t lines);

// A configuration whose section holds `values` values of key, each with the
// macro $APPDIR: "key=$APPDIR/lib/library-<i>.yar".
std::string valuesConfiguration(const std::string& section, const std::string& key,
                                std::int64_t values);

}  // namespace bench_support

#endif
