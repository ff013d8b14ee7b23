#!/usr/bin/env python3
"""Wall times of start-up commands run in alternation.

usage: pairs.py --runs N --warmup W --out FILE NAME=COMMAND...

Each round starts every command once, in an order that rotates from round to
round, so that each command's n-th time comes from the same stretch of machine
load as the others'. A command's time runs from spawning it to reaping it, its
standard output going to /dev/null. Writes {"NAME": [nanoseconds, ...], ...}
with one time per round, in the order the commands were given.
"""
import argparse
import json
import os
import sys
import time


def run_once(argv, devnull):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"pairs.py: {argv[0]} failed with status {os.waitstatus_to_exitcode(status)}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--warmup", type=int, default=0)
    parser.add_argument("--out", required=True)
    parser.add_argument("commands", nargs="+", metavar="NAME=COMMAND")
    args = parser.parse_args()

    names, argvs = [], []
    for entry in args.commands:
        name, _, command = entry.partition("=")
        names.append(name)
        argvs.append(command.split())

    devnull = os.open(os.devnull, os.O_WRONLY)
    for _ in range(args.warmup):
        for argv in argvs:
            run_once(argv, devnull)

    times = {name: [] for name in names}
    for r in range(args.runs):
        shift = r % len(names)
        for k in list(range(len(names)))[shift:] + list(range(len(names)))[:shift]:
            times[names[k]].append(run_once(argvs[k], devnull))

    with open(args.out, "w") as out:
        json.dump(times, out)


if __name__ == "__main__":
    main()
