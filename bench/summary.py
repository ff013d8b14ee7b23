#!/usr/bin/env python3
"""The table of bench/run.sh: start-up ratios against the floor, instruction
counts, peak memory and per-item costs, each with its target.

usage: summary.py RESULTS_DIR

Reads from RESULTS_DIR: pairs.json (pairs.py), hyperfine-*.json (hyperfine
--export-json), measures.txt (lines "instructions|rss_kib NAME VALUE", and
"large_cfg_rss_kib|large_cfg_ms MIB VALUE" for a configuration of MIB MiB) and
micro.json (Google Benchmark's JSON output). Missing files leave their part
out.
"""
import glob
import json
import os
import statistics
import sys

LABELS = {"floor": "floor (C, dlopen + YLN_Launch)", "launcher": "applauncher",
          "script": "shell-script launcher"}

TARGET_RATIO, STRETCH_RATIO = 1.3, 1.15
TARGET_INSTRUCTIONS = 400_000
TARGET_RSS_KIB = 2.5 * 1024
TARGET_LARGE_CFG_EXTRA_MIB = 4
TARGET_SPREAD, TARGET_PER_ITEM_NS = 1.5, 1000.0


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    results = sys.argv[1]
    targets = []

    pairs_path = os.path.join(results, "pairs.json")
    if os.path.exists(pairs_path):
        times = json.load(open(pairs_path))
        floor = times["floor"]
        rounds = len(floor)
        print(f"Start-up wall time, {rounds} rounds in alternation (paired with the floor's run "
              "of the same round)")
        print(f"  {'':32} {'median':>9} {'ratio of medians':>17} {'paired ratio':>13} "
              f"{'quartiles':>13}")
        for name, values in times.items():
            ratio = statistics.median(values) / statistics.median(floor)
            paired = [v / f for v, f in zip(values, floor)]
            low, high = quartiles(paired) if len(paired) > 1 else (paired[0], paired[0])
            print(f"  {LABELS.get(name, name):32} {statistics.median(values) / 1e6:7.3f}ms "
                  f"{ratio:17.3f} {statistics.median(paired):13.3f} {low:6.3f}-{high:.3f}")
            if name == "launcher":
                stretch = "stretch met" if ratio <= STRETCH_RATIO else "stretch missed"
                targets.append((f"wall time median <= {TARGET_RATIO} x floor "
                                f"(stretch {STRETCH_RATIO})",
                                f"{ratio:.3f}", f"{verdict(ratio <= TARGET_RATIO)}, {stretch}"))
        print()

    rounds = sorted(glob.glob(os.path.join(results, "hyperfine-*.json")))
    if rounds:
        ratios = {}
        for path in rounds:
            by_name = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
            for name, median in by_name.items():
                ratios.setdefault(name, []).append(median / by_name["floor"])
        print(f"hyperfine, {len(rounds)} rounds (ratio of the round's medians to the floor's)")
        for name, values in ratios.items():
            print(f"  {LABELS.get(name, name):32} median {statistics.median(values):.3f}  "
                  f"range {min(values):.3f}-{max(values):.3f}")
        print()

    measures_path = os.path.join(results, "measures.txt")
    if os.path.exists(measures_path):
        measures = {}
        for line in open(measures_path):
            kind, name, value = line.split()
            measures.setdefault(kind, {})[name] = int(value)
        instructions = measures.get("instructions", {})
        rss = measures.get("rss_kib", {})
        print("Whole process (callgrind instructions; peak resident memory, median of runs)")
        for name in LABELS:
            if name in instructions or name in rss:
                ins = instructions.get(name)
                count = f"{ins:,}" if ins is not None else "-"
                ratio = f"({ins / instructions['floor']:.2f} x floor)" \
                    if ins is not None and "floor" in instructions else ""
                memory = f"{rss[name] / 1024:.2f} MiB" if name in rss else "-"
                print(f"  {LABELS[name]:32} {count:>10} {ratio:15} {memory:>9}")
        print()
        if "launcher" in instructions:
            n = instructions["launcher"]
            targets.append((f"instructions <= {TARGET_INSTRUCTIONS:,}", f"{n:,}",
                            verdict(n <= TARGET_INSTRUCTIONS)))
        if "launcher" in rss:
            kib = rss["launcher"]
            targets.append(("peak resident memory <= 2.5 MiB", f"{kib / 1024:.2f} MiB",
                            verdict(kib <= TARGET_RSS_KIB)))
        large = measures.get("large_cfg_rss_kib", {})
        for mib, kib in large.items():
            ms = measures.get("large_cfg_ms", {}).get(mib)
            took = f", {ms / 1000:.2f} s" if ms is not None else ""
            print(f"  applauncher, {mib} MiB of comment lines in the configuration: "
                  f"{kib / 1024:.2f} MiB{took}")
            print()
            if "launcher" in rss:
                more = (kib - rss["launcher"]) / 1024
                targets.append((f"peak memory with {mib} MiB of comment lines <= short + "
                                f"{TARGET_LARGE_CFG_EXTRA_MIB} MiB",
                                f"{more:+.2f} MiB", verdict(more <= TARGET_LARGE_CFG_EXTRA_MIB)))

    micro_path = os.path.join(results, "micro.json")
    if os.path.exists(micro_path):
        # With repetitions, the least time of each benchmark: the load of
        # other processes only ever adds to it.
        runs = json.load(open(micro_path))["benchmarks"]
        repeated = any(b.get("run_type") == "aggregate" for b in runs)
        families = {}
        for b in sorted(runs, key=lambda b: b["family_index"]):
            if repeated and b.get("aggregate_name") != "min":
                continue
            parts = b["run_name"].split("/")
            families.setdefault(parts[0], {})[int(parts[1])] = b["per_item"] * 1e9
        sizes = sorted({size for per_size in families.values() for size in per_size})
        print("Micro-benchmarks, time per item (ns)" +
              (", least of the repetitions" if repeated else ""))
        print(f"  {'':32}" + "".join(f"{size:>11,}" for size in sizes) + "   spread from 10,000")
        worst_spread, worst_cost = (1.0, ""), (0.0, "")
        for name, per_size in families.items():
            row = "".join(f"{per_size[s]:11.1f}" if s in per_size else f"{'-':>11}"
                          for s in sizes)
            large = [v for s, v in per_size.items() if s >= 10_000]
            if len(large) > 1:
                spread = max(large) / min(large)
                print(f"  {name[3:]:32}{row}   {spread:.2f}")
                worst_spread = max(worst_spread, (spread, name[3:]))
            else:
                print(f"  {name[3:]:32}{row}   -")
            worst_cost = max(worst_cost, (max(per_size.values()), name[3:]))
        print()
        if worst_spread[1]:
            targets.append((f"per-item time within {TARGET_SPREAD} x of itself from 10,000 up",
                            f"worst {worst_spread[0]:.2f} ({worst_spread[1]})",
                            verdict(worst_spread[0] <= TARGET_SPREAD)))
        targets.append(("per-item time at most about 1 us",
                        f"worst {worst_cost[0]:.0f} ns ({worst_cost[1]})",
                        verdict(worst_cost[0] <= TARGET_PER_ITEM_NS)))

    if targets:
        print("Targets")
        for what, value, result in targets:
            print(f"  {what:58} {value:32} {result}")


if __name__ == "__main__":
    main()
