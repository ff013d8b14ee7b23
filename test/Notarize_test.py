#!/usr/bin/env python3
"""Tests notarize, the example project's notarization and disk image script,
against stand-ins of the tools of a Mac that record their calls.

Usage: Notarize_test.py <notarize>
"""
import json
import os
import subprocess
import sys
import unittest

# The shared helper is imported from the source tree, which keeps no bytecode.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pysupport import FreshDirTestCase  # noqa: E402

SCRIPT = os.path.abspath(sys.argv[1])
IDENTITY = "Developer ID Application: Example (TEAM123456)"
# Records each call, as its tool's name and its arguments, one per line. The
# notary service answers with STATUS; the tool named in FAIL exits with 3.
STAND_IN = """#!/bin/bash
tool=${0##*/}
printf '%s\\n' "$tool $*" >>"$RECORD"
[ "$tool" != "${FAIL:-}" ] || exit 3
for last in "$@"; do :; done
case "$tool $1" in
    "xcrun notarytool") printf '%s\\n' "$ANSWER" ;;
    "ditto -c" | "hdiutil create") : >"$last" ;;
    "ditto "*) cp -R "$1" "$last" ;;
esac
"""


class NotarizeTest(FreshDirTestCase):
    def setUp(self):
        os.makedirs(os.path.join(self.tmp, "bin"))
        for tool in ("ditto", "xcrun", "spctl", "hdiutil", "codesign"):
            path = os.path.join(self.tmp, "bin", tool)
            with open(path, "w", encoding="utf-8") as file:
                file.write(STAND_IN)
            os.chmod(path, 0o755)
        os.makedirs(os.path.join(self.tmp, "build/Hello.app/Contents/MacOS"))

    def notarize(self, *args, answer=None, fail=None, path=None):
        """Runs the script with the stand-ins first on the PATH, or with path
        alone; returns the process and the calls the stand-ins recorded."""
        record = os.path.join(self.tmp, "calls")
        if os.path.exists(record):
            os.remove(record)
        env = dict(os.environ, RECORD=record, FAIL=fail or "",
                   ANSWER=answer if isinstance(answer, str)
                   else json.dumps(answer or {"id": "1234-abcd", "status": "Accepted"}),
                   PATH=path or os.path.join(self.tmp, "bin") + os.pathsep + os.environ["PATH"])
        process = subprocess.run([sys.executable, SCRIPT, *args], cwd=self.tmp, env=env,
                                 capture_output=True, text=True, timeout=60)
        calls = []
        if os.path.exists(record):
            with open(record, encoding="utf-8") as file:
                calls = file.read().splitlines()
        return process, calls

    def test_notarizes_the_bundle_then_the_disk_image(self):
        process, calls = self.notarize(IDENTITY, "hello-notary", "build/Hello.app")
        self.assertEqual((process.returncode, process.stderr), (0, ""))
        submit = "xcrun notarytool submit {} --keychain-profile hello-notary --wait" \
                 " --output-format json"
        self.assertEqual(calls, [
            "ditto -c -k --keepParent Hello.app Hello.zip",
            submit.format("Hello.zip"),
            "xcrun stapler staple Hello.app",
            "xcrun stapler validate Hello.app",
            "spctl --assess --type execute --verbose Hello.app",
            "ditto Hello.app Hello-dmg/Hello.app",
            "hdiutil create -volname Hello -srcfolder Hello-dmg -format UDZO -ov Hello.dmg",
            f"codesign --force --timestamp --sign {IDENTITY} Hello.dmg",
            submit.format("Hello.dmg"),
            "xcrun stapler staple Hello.dmg",
            "xcrun stapler validate Hello.dmg",
            "spctl --assess --type open --context context:primary-signature --verbose Hello.dmg",
        ])
        # Each command is printed before it runs, the answers after theirs;
        # the zip and the image's folder are gone, the image stays.
        lines = process.stdout.splitlines()
        self.assertEqual(lines[:4], ["cd build", "ditto -c -k --keepParent Hello.app Hello.zip",
                                     submit.format("Hello.zip"),
                                     '{"id": "1234-abcd", "status": "Accepted"}'])
        self.assertEqual(sorted(os.listdir(os.path.join(self.tmp, "build"))),
                         ["Hello.app", "Hello.dmg"])

    def test_stops_at_a_submission_not_accepted_or_a_command_that_fails(self):
        refused = ("notarize: Hello.zip was not accepted (status {}): xcrun notarytool log {}"
                   " --keychain-profile 'my profile' says why\n")
        cases = [
            ("invalid", {"id": "42", "status": "Invalid"}, None, 1,
             refused.format("Invalid", "42"), "xcrun notarytool"),
            ("in progress", {"id": "43", "status": "In Progress"}, None, 1,
             refused.format("In Progress", "43"), "xcrun notarytool"),
            ("an answer that is no JSON object", "Error: HTTP status code: 401", None, 1,
             refused.format("None", "<submission id>"), "xcrun notarytool"),
            ("a JSON string", '"Accepted"', None, 1,
             refused.format("None", "<submission id>"), "xcrun notarytool"),
            ("hdiutil fails", None, "hdiutil", 3, "", "hdiutil create"),
        ]
        for name, answer, fail, status, message, last in cases:
            with self.subTest(name):
                process, calls = self.notarize(IDENTITY, "my profile", "build/Hello.app",
                                               answer=answer, fail=fail)
                self.assertEqual((process.returncode, process.stderr), (status, message))
                self.assertTrue(calls[-1].startswith(last), calls)

    def test_a_tool_missing(self):
        # Where neither xcrun nor hdiutil is, the script prints what it would
        # run, as given --dry-run; where only another tool is missing, it
        # stops there.
        nothing = os.path.join(self.tmp, "nothing")
        os.makedirs(nothing)
        args = (IDENTITY, "hello-notary", "build/Hello.app")
        process, calls = self.notarize(*args, path=nothing)
        dry, _ = self.notarize("--dry-run", *args)
        self.assertEqual((process.returncode, process.stderr, calls),
                         (0, "notarize: no xcrun or hdiutil here: printing the commands without"
                             " running them\n", []))
        self.assertEqual(process.stdout, dry.stdout)
        self.assertEqual(dry.stdout.splitlines()[:2],
                         ["cd build", "ditto -c -k --keepParent Hello.app Hello.zip"])

        partial = os.path.join(self.tmp, "partial")
        os.makedirs(partial)
        for tool in ("xcrun", "hdiutil"):
            os.symlink(os.path.join(self.tmp, "bin", tool), os.path.join(partial, tool))
        process, calls = self.notarize(*args, path=partial)
        self.assertEqual((process.returncode, process.stderr, calls),
                         (1, "notarize: ditto: No such file or directory\n", []))

    def test_refuses_what_it_cannot_ship(self):
        usage = "usage: notarize [--dry-run] <identity> <keychain profile> <App.app>\n"
        cases = [
            ("no arguments", [], 2, usage),
            ("no bundle", [IDENTITY, "hello-notary"], 2, usage),
            ("an empty profile", [IDENTITY, "", "build/Hello.app"], 1,
             "notarize: no keychain profile: store one with xcrun notarytool store-credentials\n"),
            ("no bundle there", [IDENTITY, "hello-notary", "build/Other.app"], 1,
             "notarize: build/Other.app is not a bundle: it has no Contents directory\n"),
        ]
        for name, args, status, message in cases:
            with self.subTest(name):
                process, calls = self.notarize(*args)
                self.assertEqual((process.returncode, process.stderr), (status, message))
                self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
