#!/usr/bin/env python3
"""Tests sign-bundle, the packagers' signing script, against a stand-in codesign
that records its calls, on bundles made on the fly.

Usage: SignBundle_test.py <sign-bundle> <directory of the stand-in codesign> <README.md>
"""
import os
import shlex
import shutil
import subprocess
import sys
import unittest

# The shared helper is imported from the source tree, which keeps no bytecode.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pysupport import FreshDirTestCase, recorded_calls, shown_run  # noqa: E402

SCRIPT, RECORDER_DIR, README = sys.argv[1:4]
IDENTITY = "Developer ID Application: Example (TEAM123456)"
SIGN = ["--force", "--options", "runtime", "--timestamp"]

# First bytes of the files that the bundles hold. Universal files store their
# header big-endian, thin ones in the slice's own order; a file may start
# with the universal magic and give a slice count that no universal file has
# (20 or more): it is no universal file.
THIN_64 = bytes.fromhex("cffaedfe0c000001")
THIN_64_BIG = bytes.fromhex("feedfacf00000012")
THIN_32 = bytes.fromhex("cefaedfe07000000")
THIN_32_BIG = bytes.fromhex("feedface00000012")
UNIVERSAL_2 = bytes.fromhex("cafebabe00000002") + bytes(40)
UNIVERSAL_64_19 = bytes.fromhex("cafebabf00000013") + bytes(40)
MAGIC_65_SLICES = bytes.fromhex("cafebabe00000041") + bytes(40)
MAGIC_20_SLICES = bytes.fromhex("cafebabe00000014") + bytes(40)
UNIVERSAL_NONE = bytes.fromhex("cafebabe00000000")
UNIVERSAL_CUT = bytes.fromhex("cafebabe0000")
INFO_PLIST = """<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>CFBundleExecutable</key>
    <string>{}</string>
</dict>
</plist>
"""


def make_bundle(root, name, files, links=()):
    """Writes name.app under root: an Info.plist naming the launcher name,
    the files (relative path to bytes) and the links (path to target)."""
    bundle = os.path.join(root, name + ".app")
    files = dict(files)
    files.setdefault("Contents/Info.plist", INFO_PLIST.format(name).encode())
    for path, data in files.items():
        full = os.path.join(bundle, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as file:
            file.write(data)
    for path, target in links:
        full = os.path.join(bundle, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        os.symlink(target, full)
    return bundle


class SignBundleTest(FreshDirTestCase):
    def sign(self, *args, script=SCRIPT, fail_on=None):
        record = os.path.join(self.tmp, "codesign-calls")
        env = dict(os.environ, CODESIGN_RECORD=record,
                   PATH=RECORDER_DIR + os.pathsep + os.environ["PATH"])
        env.pop("CODESIGN_FAIL_ON", None)
        if fail_on:
            env["CODESIGN_FAIL_ON"] = fail_on
        process = subprocess.run([script, *args], cwd=self.tmp, env=env, capture_output=True,
                                 text=True, timeout=60)
        return process, recorded_calls(record)

    def test_signs_each_macho_file_inside_out_then_the_launcher_then_the_bundle(self):
        make_bundle(self.tmp, "Hello World", {
            "Contents/MacOS/Hello World": THIN_64,
            "Contents/MacOS/helper": THIN_64_BIG,
            "Contents/app/Hello World.cfg": b"[Application]\n",
            "Contents/app/.package": b"hello\n",
            "Contents/app/.native": THIN_32,
            "Contents/app/hello.yar": b"PK\x03\x04" + bytes(8),
            "Contents/app/Main.data": MAGIC_65_SLICES,
            "Contents/app/Edge.data": MAGIC_20_SLICES,
            "Contents/app/lib/libhello.dylib": THIN_64,
            "Contents/app/lib/none.bin": UNIVERSAL_NONE,
            "Contents/app/my libs/deep dir/native code": THIN_32_BIG,
            "Contents/app/my libs/deep dir/empty": b"",
            "Contents/app/my libs/short": b"\xca\xfe",
            "Contents/app/my libs/cut": UNIVERSAL_CUT,
            "Contents/runtime/Contents/Info.plist": b"<plist/>",
            "Contents/runtime/Contents/Home/bin/yeln": THIN_64,
            "Contents/runtime/Contents/Home/lib/libyln.dylib": UNIVERSAL_2,
            "Contents/runtime/Contents/Home/lib/modules": b"JIMAGE" + bytes(8),
            "Contents/runtime/Contents/Home/lib/server/libyvm.dylib": UNIVERSAL_64_19,
            "Contents/Frameworks/Foo.framework/Versions/A/Foo": THIN_64,
            "Contents/PlugIns/Bar.plugin/Contents/MacOS/Bar": THIN_64,
            "Contents/Resources/Hello.icns": b"icns" + bytes(8),
        }, links=[
            ("Contents/app/lib/libhello.1.dylib", "libhello.dylib"),
            ("Contents/Frameworks/Foo.framework/Versions/Current", "A"),
            ("Contents/Frameworks/Foo.framework/Foo", "Versions/Current/Foo"),
        ])
        process, calls = self.sign(IDENTITY, "Hello World.app")
        self.assertEqual(process.returncode, 0, process.stderr)

        entitlements = os.path.join(os.path.dirname(SCRIPT), "Entitlements.plist")
        nested = [
            "Contents/runtime/Contents/Home/lib/server/libyvm.dylib",
            "Contents/Frameworks/Foo.framework/Versions/A/Foo",
            "Contents/PlugIns/Bar.plugin/Contents/MacOS/Bar",
            "Contents/runtime/Contents/Home/bin/yeln",
            "Contents/runtime/Contents/Home/lib/libyln.dylib",
            "Contents/app/my libs/deep dir/native code",
            "Contents/app/lib/libhello.dylib",
            "Contents/Frameworks/Foo.framework",
            "Contents/MacOS/helper",
            "Contents/PlugIns/Bar.plugin",
            "Contents/app/.native",
        ]
        expected = [SIGN + ["--sign", IDENTITY, "Hello World.app/" + path] for path in nested] + [
            SIGN + ["--entitlements", entitlements, "--sign", IDENTITY,
                    "Hello World.app/Contents/MacOS/Hello World"],
            SIGN + ["--entitlements", entitlements, "--sign", IDENTITY, "Hello World.app"],
            ["--verify", "--strict", "--deep", "--verbose=2", "Hello World.app"],
        ]
        self.assertEqual(calls, expected)
        # Each command is printed before it runs, as a shell would read it.
        printed = [shlex.split(line) for line in process.stdout.splitlines()]
        self.assertEqual(printed, [["codesign", *call] for call in expected])

    def test_fewer_entitlements_sign_the_launcher_and_the_bundle_alike(self):
        bundle = make_bundle(self.tmp, "Hello", {
            "Contents/MacOS/Hello": UNIVERSAL_2,
            "Contents/app/lib/libhello.dylib": THIN_64,
        })
        fewer = os.path.join(self.tmp, "fewer.plist")
        with open(fewer, "wb") as file:
            file.write(b"<plist><dict/></plist>")
        process, calls = self.sign(IDENTITY, bundle + "/", fewer)
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(calls, [
            SIGN + ["--sign", IDENTITY, bundle + "/Contents/app/lib/libhello.dylib"],
            SIGN + ["--entitlements", fewer, "--sign", IDENTITY, bundle + "/Contents/MacOS/Hello"],
            SIGN + ["--entitlements", fewer, "--sign", IDENTITY, bundle],
            ["--verify", "--strict", "--deep", "--verbose=2", bundle],
        ])

    def test_stops_at_the_first_codesign_that_fails(self):
        make_bundle(self.tmp, "Hello", {
            "Contents/MacOS/Hello": THIN_64,
            "Contents/app/lib/a.dylib": THIN_64,
            "Contents/app/lib/b.dylib": THIN_64,
        })
        process, calls = self.sign(IDENTITY, "Hello.app", fail_on="/a.dylib")
        self.assertEqual(process.returncode, 1)
        self.assertEqual([call[-1] for call in calls], ["Hello.app/Contents/app/lib/a.dylib"])
        self.assertIn("codesign stand-in: failing on Hello.app/Contents/app/lib/a.dylib",
                      process.stderr)

    def test_refuses_a_bundle_it_cannot_sign_whole_before_signing_anything(self):
        cases = [
            ("no Contents", {}, ["Hello.app/Contents"], [],
             "sign-bundle: Hello.app is not a bundle: it has no Contents directory\n"),
            ("no Info.plist", {"Contents/MacOS/Hello": THIN_64}, ["Hello.app/Contents/Info.plist"],
             [], "sign-bundle: no Hello.app/Contents/Info.plist\n"),
            ("no CFBundleExecutable", {"Contents/Info.plist": b"<plist><dict/></plist>"}, [], [],
             "sign-bundle: Hello.app/Contents/Info.plist names no launcher in"
             " CFBundleExecutable\n"),
            ("a path in CFBundleExecutable",
             {"Contents/Info.plist": INFO_PLIST.format("../Hello").encode()}, [], [],
             "sign-bundle: Hello.app/Contents/Info.plist names no launcher in"
             " CFBundleExecutable\n"),
            ("no launcher", {"Contents/app/lib/a.dylib": THIN_64}, [], [],
             "sign-bundle: no launcher Hello.app/Contents/MacOS/Hello, which CFBundleExecutable"
             " names\n"),
            ("no entitlements file", {"Contents/MacOS/Hello": THIN_64}, [], ["missing.plist"],
             "sign-bundle: no entitlements file missing.plist\n"),
        ]
        for name, files, removed, extra, message in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.tmp, "Hello.app"), ignore_errors=True)
                make_bundle(self.tmp, "Hello", files)
                for path in removed:
                    target = os.path.join(self.tmp, path)
                    if os.path.isdir(target):
                        shutil.rmtree(target)
                    else:
                        os.remove(target)
                process, calls = self.sign(IDENTITY, "Hello.app", *extra)
                self.assertEqual((process.returncode, process.stderr), (1, message))
                self.assertEqual(calls, [])

    def test_usage(self):
        for args in ([], [IDENTITY], [IDENTITY, "Hello.app", "e.plist", "more"]):
            with self.subTest(args=args):
                process, calls = self.sign(*args)
                self.assertEqual(process.returncode, 2)
                self.assertEqual(process.stderr,
                                 "usage: sign-bundle <identity> <App.app> [<entitlements.plist>]\n")
                self.assertEqual(calls, [])

    def test_readme_shows_what_it_runs(self):
        shown_dir, args, shown = shown_run(README, "sign-bundle")

        # The bundle that README describes beside the run.
        make_bundle(self.tmp, "Hello", {
            "Contents/MacOS/Hello": UNIVERSAL_2,
            "Contents/app/Hello.cfg": b"[Application]\n",
            "Contents/app/hello.yar": b"PK\x03\x04" + bytes(8),
            "Contents/app/lib/libhello.dylib": UNIVERSAL_2,
            "Contents/runtime/Contents/Home/lib/libyln.dylib": UNIVERSAL_2,
        })
        process, _ = self.sign(*args)
        self.assertEqual(process.returncode, 0, process.stderr)
        script_dir = os.path.dirname(SCRIPT)
        self.assertEqual(process.stdout.replace(script_dir + "/", shown_dir + "/").splitlines(),
                         shown)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
