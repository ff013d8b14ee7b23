#!/usr/bin/env python3
"""Checks the Info.plist of an application bundle that the launcher starts.

macOS starts the file in Contents/MacOS that CFBundleExecutable names, and the
launcher reads the configuration in Contents/app named after its own file name,
so the three names must agree. Usage: InfoPlist_test.py <App.app> <oldest macOS>.
Prints each finding and exits with status 1 when the bundle is not what macOS
and the launcher need.
"""
import os
import plistlib
import re
import sys

# Apple allows letters, digits, hyphens and periods in a bundle identifier,
# written in reverse-DNS form.
IDENTIFIER = re.compile(r"[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+")


def findings(bundle, oldest_macos):
    contents = os.path.join(bundle, "Contents")
    with open(os.path.join(contents, "Info.plist"), "rb") as file:
        info = plistlib.load(file)
    executable = info.get("CFBundleExecutable")
    macos = os.path.join(contents, "MacOS")
    launchers = sorted(os.listdir(macos)) if os.path.isdir(macos) else []
    if launchers != [executable]:
        yield f"CFBundleExecutable {executable!r}, but Contents/MacOS holds {launchers!r}"
    elif not os.path.isfile(os.path.join(contents, "app", executable + ".cfg")):
        yield f"no Contents/app/{executable}.cfg, the configuration named after the launcher"
    identifier = info.get("CFBundleIdentifier")
    if not isinstance(identifier, str) or not IDENTIFIER.fullmatch(identifier):
        yield f"CFBundleIdentifier {identifier!r} is not a reverse-DNS name"
    for key, expected in (("CFBundlePackageType", "APPL"), ("LSMinimumSystemVersion", oldest_macos)):
        if info.get(key) != expected:
            yield f"{key} {info.get(key)!r} instead of {expected!r}"


def main(bundle, oldest_macos):
    status = 0
    for finding in findings(bundle, oldest_macos):
        print(f"{bundle}: {finding}", file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
