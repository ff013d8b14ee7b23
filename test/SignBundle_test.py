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
# What the Linux kit holds: an ELF launcher and runtime library.
ELF = b"\x7fELF\x02\x01\x01" + bytes(9)
USAGE = ("usage: sign-bundle [--entitlements-for <pattern> <entitlements.plist>]... <identity>"
         " <App.app> [<entitlements.plist>]\n")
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
    def sign(self, *args, script=SCRIPT, fail_on=None, path=None):
        """Runs the script with args in self.tmp, the stand-in codesign first
        on PATH, or PATH set to path; returns the process and the calls that
        the stand-in recorded."""
        record = os.path.join(self.tmp, "codesign-calls")
        env = dict(os.environ, CODESIGN_RECORD=record,
                   PATH=path or RECORDER_DIR + os.pathsep + os.environ["PATH"])
        if os.path.exists(record):
            os.remove(record)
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
        self.assertEqual((process.returncode, process.stderr), (0, ""))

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

    def test_signs_each_kind_of_nested_bundle_after_the_code_it_holds(self):
        make_bundle(self.tmp, "Hello", {
            "Contents/MacOS/Hello": THIN_64,
            "Contents/Library/LoginItems/Helper.app/Contents/MacOS/Helper": THIN_64,
            "Contents/PlugIns/Share.appex/Contents/MacOS/Share": THIN_64,
            "Contents/Resources/Loader.bundle/Contents/MacOS/Loader": THIN_64,
            "Contents/Resources/en.lproj/Hello.strings": b"hello",
            "Contents/XPCServices/Fetch.xpc/Contents/MacOS/Fetch": THIN_64,
            "Contents/XPCServices/Fetch.xpc/Contents/Info.plist": b"<plist/>",
        })
        process, calls = self.sign(IDENTITY, "Hello.app")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual([call[-1] for call in calls], ["Hello.app/" + path for path in [
            "Contents/Library/LoginItems/Helper.app/Contents/MacOS/Helper",
            "Contents/PlugIns/Share.appex/Contents/MacOS/Share",
            "Contents/Resources/Loader.bundle/Contents/MacOS/Loader",
            "Contents/XPCServices/Fetch.xpc/Contents/MacOS/Fetch",
            "Contents/Library/LoginItems/Helper.app",
            "Contents/PlugIns/Share.appex",
            "Contents/Resources/Loader.bundle",
            "Contents/XPCServices/Fetch.xpc",
            "Contents/MacOS/Hello",
        ]] + ["Hello.app"] * 2)

    def test_chosen_code_gets_its_own_entitlements(self):
        make_bundle(self.tmp, "Hello", {
            "Contents/MacOS/Hello": THIN_64,
            "Contents/MacOS/helper": THIN_64,
            "Contents/app/lib/libhello.dylib": THIN_64,
            "Contents/runtime/Contents/Home/bin/yeln": THIN_64,
            "Contents/runtime/Contents/Home/bin/yelnc": THIN_64,
            "Contents/runtime/Contents/Home/lib/libyln.dylib": THIN_64,
            "Contents/XPCServices/Fetch.xpc/Contents/MacOS/Fetch": THIN_64,
        })
        for name in ("jit.plist", "runtime.plist", "fetch.plist", "launcher.plist"):
            with open(os.path.join(self.tmp, name), "wb") as file:
                file.write(b"<plist><dict/></plist>")
        # The first pattern that matches gives the file; * matches / too.
        process, calls = self.sign(
            "--entitlements-for", "Contents/runtime/Contents/Home/bin/*", "jit.plist",
            "--entitlements-for", "Contents/runtime/*", "runtime.plist",
            "--entitlements-for", "*/Fetch.xpc", "fetch.plist",
            "--", "-", "Hello.app", "launcher.plist")
        self.assertEqual(process.returncode, 0, process.stderr)

        def signed(path, entitlements=None):
            given = ["--entitlements", entitlements] if entitlements else []
            return SIGN + given + ["--sign", "-", "Hello.app" + path]

        self.assertEqual(calls, [
            signed("/Contents/XPCServices/Fetch.xpc/Contents/MacOS/Fetch"),
            signed("/Contents/runtime/Contents/Home/bin/yeln", "jit.plist"),
            signed("/Contents/runtime/Contents/Home/bin/yelnc", "jit.plist"),
            signed("/Contents/runtime/Contents/Home/lib/libyln.dylib", "runtime.plist"),
            signed("/Contents/app/lib/libhello.dylib"),
            signed("/Contents/MacOS/helper"),
            signed("/Contents/XPCServices/Fetch.xpc", "fetch.plist"),
            signed("/Contents/MacOS/Hello", "launcher.plist"),
            signed("", "launcher.plist"),
            ["--verify", "--strict", "--deep", "--verbose=2", "Hello.app"],
        ])

    def test_a_bundle_path_that_starts_with_a_dash_reaches_codesign_as_a_path(self):
        make_bundle(self.tmp, "-Hello", {"Contents/MacOS/-Hello": THIN_64,
                                         "Contents/app/lib/libhello.dylib": THIN_64})
        entitlements = os.path.join(os.path.dirname(SCRIPT), "Entitlements.plist")
        process, calls = self.sign("-", "-Hello.app")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(calls, [
            SIGN + ["--sign", "-", "./-Hello.app/Contents/app/lib/libhello.dylib"],
            SIGN + ["--entitlements", entitlements, "--sign", "-",
                    "./-Hello.app/Contents/MacOS/-Hello"],
            SIGN + ["--entitlements", entitlements, "--sign", "-", "./-Hello.app"],
            ["--verify", "--strict", "--deep", "--verbose=2", "./-Hello.app"],
        ])

    def test_warns_of_a_launcher_and_a_runtime_library_that_a_mac_cannot_run(self):
        # A rehearsal with the Linux kit's ELF files: the warnings come before
        # the first command, and the run goes on.
        make_bundle(self.tmp, "Hello", {
            "Contents/MacOS/Hello": ELF,
            "Contents/app/lib/libhello.so": ELF,
            "Contents/runtime/Contents/Home/lib/libyln.dylib": ELF,
            "Contents/runtime/Contents/Home/lib/yln/libyln.dylib": b"",
            "Contents/runtime/Contents/Home/lib/libyln.dylib.txt": ELF,
            "Contents/runtime/Contents/Home/lib/yln/libyvm.dylib": THIN_64,
        })
        process, calls = self.sign(IDENTITY, "Hello.app")
        self.assertEqual(process.returncode, 0, process.stderr)
        unsigned = "is no Mach-O file: a Mac cannot load it, and it is left unsigned"
        self.assertEqual(process.stderr.splitlines(), [
            "sign-bundle: warning: Hello.app/Contents/MacOS/Hello is no Mach-O file: a Mac"
            " cannot start it",
            f"sign-bundle: warning: Hello.app/Contents/runtime/Contents/Home/lib/libyln.dylib"
            f" {unsigned}",
            f"sign-bundle: warning: Hello.app/Contents/runtime/Contents/Home/lib/yln/libyln.dylib"
            f" {unsigned}",
        ])
        self.assertEqual([call[-1] for call in calls], [
            "Hello.app/Contents/runtime/Contents/Home/lib/yln/libyvm.dylib",
            "Hello.app/Contents/MacOS/Hello", "Hello.app", "Hello.app"])

    def test_finds_its_kit_through_symbolic_links(self):
        # bin/sign-bundle -> ../links/sign-bundle (relative) -> the script,
        # once by an absolute and once by a relative link.
        entitlements = os.path.join(os.path.dirname(SCRIPT), "Entitlements.plist")
        make_bundle(self.tmp, "Hello", {"Contents/MacOS/Hello": THIN_64})
        for target in (SCRIPT, os.path.relpath(SCRIPT, os.path.join(self.tmp, "links"))):
            with self.subTest(target):
                for name in ("bin", "links"):
                    shutil.rmtree(os.path.join(self.tmp, name), ignore_errors=True)
                    os.mkdir(os.path.join(self.tmp, name))
                os.symlink(target, os.path.join(self.tmp, "links/sign-bundle"))
                os.symlink("../links/sign-bundle", os.path.join(self.tmp, "bin/sign-bundle"))
                process, calls = self.sign(IDENTITY, "Hello.app", script="bin/sign-bundle")
                self.assertEqual(process.returncode, 0, process.stderr)
                given = calls[0][calls[0].index("--entitlements") + 1]
                self.assertEqual(os.path.realpath(os.path.join(self.tmp, given)),
                                 os.path.realpath(entitlements))

    def test_says_so_when_codesign_is_missing(self):
        make_bundle(self.tmp, "Hello", {"Contents/MacOS/Hello": THIN_64})
        process, calls = self.sign(IDENTITY, "Hello.app", path=self.tmp)
        self.assertEqual((process.returncode, process.stdout, process.stderr), (
            1, "", "sign-bundle: codesign not found: it comes with Xcode's command line tools"
                   " (xcode-select --install)\n"))
        self.assertEqual(calls, [])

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
        # Each case: the bundle's files, the paths removed, the options and
        # the arguments after the bundle.
        launcher = {"Contents/MacOS/Hello": THIN_64}
        runtime = {**launcher, "Contents/runtime/Contents/Home/bin/yeln": THIN_64}
        chosen = ["--entitlements-for", "Contents/runtime/*"]
        cases = [
            ("no Contents", {}, ["Hello.app/Contents"], [], [],
             "sign-bundle: Hello.app is not a bundle: it has no Contents directory\n"),
            ("no Info.plist", launcher, ["Hello.app/Contents/Info.plist"], [], [],
             "sign-bundle: no Hello.app/Contents/Info.plist\n"),
            ("no CFBundleExecutable", {"Contents/Info.plist": b"<plist><dict/></plist>"}, [], [],
             [], "sign-bundle: Hello.app/Contents/Info.plist names no launcher in"
             " CFBundleExecutable\n"),
            ("an Info.plist of other bytes", {"Contents/Info.plist": b"Hello"}, [], [], [],
             "sign-bundle: Hello.app/Contents/Info.plist names no launcher in"
             " CFBundleExecutable\n"),
            ("a path in CFBundleExecutable",
             {"Contents/Info.plist": INFO_PLIST.format("../Hello").encode()}, [], [], [],
             "sign-bundle: Hello.app/Contents/Info.plist names no launcher in"
             " CFBundleExecutable\n"),
            ("no launcher", {"Contents/app/lib/a.dylib": THIN_64}, [], [], [],
             "sign-bundle: no launcher Hello.app/Contents/MacOS/Hello, which CFBundleExecutable"
             " names\n"),
            ("no entitlements file", launcher, [], [], ["missing.plist"],
             "sign-bundle: no entitlements file missing.plist\n"),
            ("no entitlements file for chosen code", runtime, [],
             chosen + ["Hello.app/Contents/Info.plist", *chosen, "missing.plist"], [],
             "sign-bundle: no entitlements file missing.plist\n"),
            ("a pattern that matches nothing", runtime, [],
             chosen + ["Hello.app/Contents/Info.plist", "--entitlements-for", "Contents/app/*",
                       "Hello.app/Contents/Info.plist"], [],
             "sign-bundle: --entitlements-for Contents/app/* matches no code in Hello.app but"
             " the launcher\n"),
            ("a pattern that matches the launcher alone", runtime, [],
             ["--entitlements-for", "Contents/MacOS/*", "Hello.app/Contents/Info.plist"], [],
             "sign-bundle: --entitlements-for Contents/MacOS/* matches no code in Hello.app but"
             " the launcher\n"),
        ]
        for name, files, removed, options, extra, message in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.tmp, "Hello.app"), ignore_errors=True)
                make_bundle(self.tmp, "Hello", files)
                for path in removed:
                    target = os.path.join(self.tmp, path)
                    if os.path.isdir(target):
                        shutil.rmtree(target)
                    else:
                        os.remove(target)
                process, calls = self.sign(*options, IDENTITY, "Hello.app", *extra)
                self.assertEqual((process.returncode, process.stdout, process.stderr),
                                 (1, "", message))
                self.assertEqual(calls, [])

    def test_usage(self):
        option = ["--entitlements-for", "Contents/runtime/*", "e.plist"]
        for args in ([], [IDENTITY], [IDENTITY, "Hello.app", "e.plist", "more"],
                     option + [IDENTITY], option[:2], option[:1] + [IDENTITY, "Hello.app"],
                     ["--deep", IDENTITY, "Hello.app"], ["--", IDENTITY],
                     ["-v", IDENTITY, "Hello.app"]):
            with self.subTest(args=args):
                process, calls = self.sign(*args)
                self.assertEqual((process.returncode, process.stderr), (2, USAGE))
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
