#!/usr/bin/env python3
"""Checks that built files hold no path of the machine that built them.

What ships must give the same bytes from any checkout, and leave no builder's
directory inside. Usage: NoBuildPath_test.py <source dir> <build dir> <file>...
Each directory is looked for as given and as its real path. Prints each file
that holds one, with where, and exits with status 1 when any does.
"""
import os
import sys


def main(source_dir, build_dir, files):
    paths = {os.fsencode(p) for d in (source_dir, build_dir) for p in (d, os.path.realpath(d))}
    status = 0
    for name in files:
        with open(name, "rb") as file:
            data = file.read()
        for path in sorted(paths):
            offset = data.find(path)
            if offset >= 0:
                print(f"{name}: holds {os.fsdecode(path)} at offset {offset}", file=sys.stderr)
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
