#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a bounded time on a
# scratch copy of its seed corpus: fuzz/run.sh [seconds-per-target], 60 by
# default. A crash, a sanitizer report, a leak, a time-out of one input
# (10 s) or more than 2 GiB of memory fails the target; the script exits
# non-zero when any target failed. Inputs that fail are kept under
# build/fuzz/artifacts/<target>/ and shown as a hex dump.
# Needs clang, libFuzzer (Debian: libclang-rt-14-dev), cmake and ninja-build.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: fuzz/run.sh [seconds-per-target]" >&2
    exit 2
fi

targets=(fuzz_cfgfile fuzz_packagefile fuzz_strings fuzz_flatrecord fuzz_binaryarch)

log=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$log"' EXIT

if ! { cmake --preset fuzz && cmake --build --preset fuzz -j2 --target "${targets[@]}"; } >"$log" 2>&1; then
    cat "$log"
    echo "fuzz: build failed"
    exit 1
fi

# The targets' own files go under the scratch directory, which goes in any case.
export TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for target in "${targets[@]}"; do
    corpus=$scratch/$target
    artifacts=build/fuzz/artifacts/$target
    rm -rf "$artifacts"
    mkdir -p "$corpus" "$artifacts"
    cp -R "fuzz/corpus/$target/." "$corpus/"

    rc=0
    "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" >"$log" 2>&1 || rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if ((rc == 0)) && grep -q '^Done [0-9]* runs' "$log"; then
        echo "$target: ${runs:-?} runs in ${seconds} s, passed"
    else
        tail -n 60 "$log"
        for input in "$artifacts"/*; do
            [[ -f $input ]] || continue
            echo "--- $input"
            od -A d -t x1z -v "$input" | head -n 40
        done
        echo "$target: ${runs:-?} runs, FAILED (exit status $rc)"
        status=1
    fi
done
exit $status
