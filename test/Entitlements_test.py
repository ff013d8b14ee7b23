#!/usr/bin/env python3
"""Checks the entitlements the launcher is signed with on macOS.

codesign reads them there alone, so a broken or changed file would go unnoticed
in a build anywhere else. Usage: Entitlements_test.py <Entitlements.plist>.
Prints what differs and exits with status 1 when the file is not what it must
be.
"""
import difflib
import plistlib
import sys

# In the file's order: the runtime compiles code and runs it, apps load
# libraries signed by others and set DYLD_ variables, a debugger may attach,
# and apps may record sound.
EXPECTED = {
    "com.apple.security.cs.allow-jit": True,
    "com.apple.security.cs.allow-unsigned-executable-memory": True,
    "com.apple.security.cs.disable-library-validation": True,
    "com.apple.security.cs.allow-dyld-environment-variables": True,
    "com.apple.security.cs.debugger": True,
    "com.apple.security.device.audio-input": True,
}


def unindented(data):
    return [line.lstrip() for line in data.decode("utf-8").splitlines()]


def main(path):
    with open(path, "rb") as file:
        data = file.read()
    status = 0
    entitlements = plistlib.loads(data)
    if entitlements != EXPECTED:
        print(f"{path}: entitlements {entitlements!r}\nexpected {EXPECTED!r}", file=sys.stderr)
        status = 1
    # The file is exactly what plistlib writes for them, except that it
    # indents with spaces where plistlib uses tabs. This also tells <true/>
    # from <integer>1</integer>, which Python's == does not.
    written = unindented(plistlib.dumps(EXPECTED, sort_keys=False))
    if unindented(data) != written:
        diff = difflib.unified_diff(unindented(data), written, path, "plistlib", lineterm="")
        print("\n".join(diff), file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
