#!/usr/bin/env python3
"""Checks the entitlements files of the kit, which sign the launcher on macOS.

codesign reads them there alone, so a broken or changed file would go unnoticed
in a build anywhere else. Usage: Entitlements_test.py <entitlements.plist>...,
each file one of EXPECTED's. Prints what differs and exits with status 1 when a
file is not what it must be.
"""
import difflib
import os
import plistlib
import sys

# Each file's entitlements, in the file's order.
EXPECTED = {
    # The launcher's own: the runtime compiles code and runs it, apps load
    # libraries signed by others and set DYLD_ variables, a debugger may
    # attach, and apps may record sound.
    "Entitlements.plist": {
        "com.apple.security.cs.allow-jit": True,
        "com.apple.security.cs.allow-unsigned-executable-memory": True,
        "com.apple.security.cs.disable-library-validation": True,
        "com.apple.security.cs.allow-dyld-environment-variables": True,
        "com.apple.security.cs.debugger": True,
        "com.apple.security.device.audio-input": True,
    },
    # The least that a launcher needs to run a runtime that compiles at run
    # time, in a bundle signed whole by one team.
    "MinimalEntitlements.plist": {
        "com.apple.security.cs.allow-jit": True,
    },
}


def unindented(data):
    return [line.lstrip() for line in data.decode("utf-8").splitlines()]


def check(path):
    """0 when the file at path is what EXPECTED gives for its name, else 1
    after printing what differs."""
    expected = EXPECTED[os.path.basename(path)]
    with open(path, "rb") as file:
        data = file.read()
    status = 0
    entitlements = plistlib.loads(data)
    if entitlements != expected:
        print(f"{path}: entitlements {entitlements!r}\nexpected {expected!r}", file=sys.stderr)
        status = 1
    # The file is exactly what plistlib writes for them, except that it
    # indents with spaces where plistlib uses tabs. This also tells <true/>
    # from <integer>1</integer>, which Python's == does not.
    written = unindented(plistlib.dumps(expected, sort_keys=False))
    if unindented(data) != written:
        diff = difflib.unified_diff(unindented(data), written, path, "plistlib", lineterm="")
        print("\n".join(diff), file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(max(check(path) for path in sys.argv[1:]))
