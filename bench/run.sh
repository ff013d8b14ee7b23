#!/usr/bin/env bash
# usage: bench/run.sh [--quick]
#
# Builds the bench preset and measures what the launcher costs on every start:
# the launcher of Bench.app, the floor (a C program that only opens the same
# runtime library and calls YLN_Launch with the same argument vector) and a
# shell-script launcher doing the same job, all three with a runtime library
# that returns 0 at once. Reports wall-time ratios to the floor from runs in
# alternation and from hyperfine rounds, callgrind instruction totals, peak
# resident memory (also of a start whose configuration holds 200 MiB of
# comment lines), then the micro-benchmarks' per-item costs, and a table of
# the targets met. Results stay in build/bench/results.
#
# --quick: a few rounds, 20 MiB of comment lines and the two smallest
# micro-benchmark sizes, to check that everything runs (the figures are then
# too noisy to quote).
#
# Needs the Debian packages hyperfine, valgrind, time and libbenchmark-dev;
# run as root, it installs the missing ones.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
case ${1-} in
--quick) quick=1 ;;
'') ;;
*)
    sed -n '2,16s/^# \{0,1\}//p' "$0" >&2
    exit 2
    ;;
esac

# Each package with a file that shows it is there.
packages=(hyperfine:/usr/bin/hyperfine valgrind:/usr/bin/valgrind time:/usr/bin/time
    libbenchmark-dev:/usr/include/benchmark/benchmark.h python3:python3 cmake:cmake
    ninja-build:ninja g++:g++)
missing=()
for entry in "${packages[@]}"; do
    command -v "${entry#*:}" >/dev/null || [[ -e ${entry#*:} ]] || missing+=("${entry%%:*}")
done
if ((${#missing[@]})); then
    if [[ $(id -u) != 0 ]]; then
        echo "bench/run.sh needs the Debian packages: ${missing[*]}" >&2
        exit 1
    fi
    echo "installing: ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake --preset bench >/dev/null
cmake --build --preset bench -j2
# shellcheck source=/dev/null
. build/bench/bench/paths.sh
results=build/bench/results
rm -rf "$results"
mkdir -p "$results"

if ((quick)); then
    rounds=20 warmup=5 hyperfine_rounds=1 hyperfine_runs=20 measure_runs=3
    micro=(--benchmark_filter='/(1000|10000)/' --benchmark_min_time=0.05)
else
    rounds=1000 warmup=50 hyperfine_rounds=5 hyperfine_runs=200 measure_runs=11
    micro=(--benchmark_repetitions=10 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true
        --benchmark_report_aggregates_only=true)
fi

# The comparison holds only while the three do the same job: with the sample
# runtime library in the bundle, which prints what it is given, the floor must
# pass the launcher's argument vector and the script launcher must pass it and
# set its environment too (its own path ends in Bench.sh).
echo "=== Checking that the floor and the script launcher do the launcher's job"
trap 'cp "$SILENT_RUNTIME" "$BUNDLE_RUNTIME_LIB"' EXIT
cp "$SAMPLE_RUNTIME" "$BUNDLE_RUNTIME_LIB"
"$LAUNCHER" >"$results/launcher.out"
"$FLOOR" >"$results/floor.out"
"$SCRIPT_LAUNCHER" | sed 's/Bench\.sh/Bench/g' >"$results/script.out"
cp "$SILENT_RUNTIME" "$BUNDLE_RUNTIME_LIB"
if ! sed '/^environment:/,$d' "$results/launcher.out" | diff - <(sed '/^environment:/,$d' "$results/floor.out") ||
    ! diff "$results/launcher.out" "$results/script.out"; then
    echo "bench/run.sh: the three no longer pass the same arguments; see $results" >&2
    exit 1
fi
for program in "$LAUNCHER" "$FLOOR" "$SCRIPT_LAUNCHER"; do
    if [[ -n $("$program") ]]; then
        echo "bench/run.sh: $program is not silent with the silent runtime library" >&2
        exit 1
    fi
done

echo "=== Wall time, $rounds rounds in alternation"
python3 bench/pairs.py --runs "$rounds" --warmup "$warmup" --out "$results/pairs.json" \
    "floor=$FLOOR" "launcher=$LAUNCHER" "script=$SCRIPT_LAUNCHER"

echo "=== Wall time, $hyperfine_rounds hyperfine rounds of $hyperfine_runs runs each"
commands=(floor "$FLOOR" launcher "$LAUNCHER" script "$SCRIPT_LAUNCHER")
for ((r = 0; r < hyperfine_rounds; ++r)); do
    # Each round starts with another command.
    args=()
    for ((k = 0; k < 3; ++k)); do
        i=$(((k + r) % 3))
        args+=(--command-name "${commands[2 * i]}" "${commands[2 * i + 1]}")
    done
    hyperfine -N --style basic --warmup "$warmup" --runs "$hyperfine_runs" \
        --export-json "$results/hyperfine-$r.json" "${args[@]}" >"$results/hyperfine-$r.txt"
done

echo "=== Instructions (callgrind) and peak resident memory"
: >"$results/measures.txt"
for ((i = 0; i < 3; ++i)); do
    name=${commands[2 * i]}
    program=${commands[2 * i + 1]}
    # The script launcher's instructions are those of every process image it
    # runs: the shell, then yln-exec, which it execs. An exec discards the
    # counts so far, so they are dumped before it.
    profiles=$(mktemp -d)
    valgrind --tool=callgrind --trace-children=yes --dump-before=execve \
        --callgrind-out-file="$profiles/callgrind.%p" "$program" >/dev/null 2>&1
    instructions=$(cat "$profiles"/callgrind.* | awk '/^totals:/ { sum += $2 } END { print sum }')
    rm -rf "$profiles"
    echo "instructions $name $instructions" >>"$results/measures.txt"
    rss=$(for ((k = 0; k < measure_runs; ++k)); do
        /usr/bin/time -f '%M' "$program" 2>&1 >/dev/null
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "rss_kib $name $rss" >>"$results/measures.txt"
done

# The same start with a configuration that holds a long run of comment lines
# after the sample's: its peak memory must stay within a few MiB of the short
# file's, and its time grow only with the bytes read.
large_mib=$((quick ? 20 : 200))
echo "=== Peak resident memory with $large_mib MiB of comment lines in the configuration"
large=$results/large/Bench.app
mkdir -p "$results/large"
cp -a "$BUNDLE" "$large"
(
    set +o pipefail
    yes ';--------------------------------------------------------------' |
        head -c $((large_mib << 20)) >>"$large/Contents/app/Bench.cfg"
)
for ((k = 0; k < measure_runs; ++k)); do
    /usr/bin/time -f '%M %e' "$large/Contents/MacOS/Bench" 2>&1 >/dev/null
done | sort -n | awk -v mib="$large_mib" '{ m[NR] = $1; s[NR] = $2 }
    END { i = int((NR + 1) / 2); print "large_cfg_rss_kib " mib " " m[i]; print "large_cfg_ms " mib " " int(s[i] * 1000) }' \
    >>"$results/measures.txt"
rm -rf "$results/large"

echo "=== Micro-benchmarks"
"$MICROBENCH" "${micro[@]}" --benchmark_out="$results/micro.json" --benchmark_out_format=json

echo
python3 bench/summary.py "$results" | tee "$results/summary.txt"
