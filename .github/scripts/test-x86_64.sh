#!/usr/bin/env bash
# Runs the test suite of a build tree configured with
# -DCMAKE_TEST_LAUNCHER="arch;-x86_64" on Apple silicon: every GoogleTest
# executable, universal, runs its x86_64 slice under Rosetta, and so does
# every universal program it starts (the launcher, the fixtures' hosts), since
# a translated process's children run translated too. The sample bundle's two
# tests and the Python checks start no test executable and run natively.
set -euo pipefail

build=${1:?usage: test-x86_64.sh <build directory>}

if ! arch -x86_64 /usr/bin/true; then
    echo "test-x86_64.sh: this Mac runs no x86_64 code: Rosetta is not installed" >&2
    exit 1
fi
# 1: a universal program started by a translated one runs translated as well.
echo "child of a translated process translated: $(arch -x86_64 /bin/sh -c 'sysctl -n sysctl.proc_translated')"

# Every GoogleTest executable of the tree must run through the launcher, or
# this pass would quietly repeat the native one.
ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
gtests = [t for t in tests if any(a.endswith("_test") for a in t.get("command", []))]
bare = [t["name"] for t in gtests if t["command"][:2] != ["/usr/bin/arch", "-x86_64"]
        and t["command"][:2] != ["arch", "-x86_64"]]
print(f"{len(gtests) - len(bare)} of {len(tests)} tests run under arch -x86_64")
if not gtests or bare:
    sys.exit("not under arch -x86_64: " + ", ".join(bare[:5]) if bare else "no GoogleTest test found")
'

ctest --test-dir "$build" --output-on-failure -j 4 --timeout 600 --no-tests=error
