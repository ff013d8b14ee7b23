#!/usr/bin/env python3
"""Tests assemble-bundle, the packagers' assembly of a bundle, with the launcher
and the sample runtime library that the build made, on inputs made on the fly.

Usage: AssembleBundle_test.py <assemble-bundle> <launcher> <sample runtime library>
"""
import os
import plistlib
import shutil
import stat
import subprocess
import sys
import unittest

# The shared helper is imported from the source tree, which keeps no bytecode.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pysupport import FreshDirTestCase  # noqa: E402

SCRIPT, LAUNCHER, SAMPLE_RUNTIME = map(os.path.abspath, sys.argv[1:4])
MIC_TEXT = "Hello & <friends> record what \"you\" say."
CONFIG = b"[Application]\napp.mainyar=$APPDIR/hello.yar\napp.splash=$APPDIR/images/splash.png\n"


def tree(root):
    """Each path under root, with "/" after a directory and "-> target" after
    a symbolic link."""
    paths = []
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                paths.append(f"{relative} -> {os.readlink(path)}")
            elif os.path.isdir(path):
                paths.append(relative + "/")
            else:
                paths.append(relative)
    return sorted(paths)


class AssembleBundleTest(FreshDirTestCase):
    def setUp(self):
        # Real paths: on macOS the temporary directory lies under a link, and
        # the launcher names the bundle by its resolved path.
        self.tmp = os.path.realpath(self.tmp)
        self.write("Hello.cfg", CONFIG)
        self.write("hello.yar", b"PK\x03\x04")
        self.write("images/splash.png", b"\x89PNG")
        self.write("images/more/logo.png", b"\x89PNG")
        os.symlink("splash.png", os.path.join(self.tmp, "images/current.png"))
        self.write("lib/libhello.dylib", b"\xcf\xfa\xed\xfe", mode=0o755)
        self.write("runtime/Contents/Info.plist", b"<plist/>")
        self.write("runtime/Contents/Home/bin/yeln", b"#!/bin/sh\n", mode=0o755)
        os.makedirs(os.path.join(self.tmp, "runtime/Contents/Home/lib/yln"))
        shutil.copy(SAMPLE_RUNTIME, os.path.join(self.tmp, "runtime/Contents/Home/lib/yln"))
        self.write("Hello.icns", b"icns")
        # A runtime named through a link, as an installed runtime often is.
        os.symlink("runtime", os.path.join(self.tmp, "current"))
        # Entitlements that need no text in Info.plist.
        self.write("jit.plist", plistlib.dumps({"com.apple.security.cs.allow-jit": True}))

    def write(self, path, data, mode=0o644):
        full = os.path.join(self.tmp, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as file:
            file.write(data)
        os.chmod(full, mode)
        return full

    def assemble(self, *extra, replace=None, script=SCRIPT, required=True):
        """Runs the script with the options every bundle needs, those of
        replace in their place, and the extra arguments."""
        options = {"--launcher": LAUNCHER, "--minimum-macos": "10.12", "--name": "Hello",
                   "--identifier": "com.example.hello", "--version": "2.1",
                   "--config": "Hello.cfg", "--runtime": "runtime",
                   "--entitlements": "jit.plist", **(replace or {})}
        args = [word for option, value in options.items() if value is not None
                for word in (option, value)] if required else []
        return subprocess.run([script, *args, *extra], cwd=self.tmp, capture_output=True,
                              text=True, timeout=60)

    def info(self, bundle):
        with open(os.path.join(bundle, "Contents/Info.plist"), "rb") as file:
            return plistlib.load(file)

    def test_assembles_a_bundle_that_starts_from_the_root_directory(self):
        process = self.assemble(
            "--build-version", "217", "--app-file", "hello.yar", "--app-file", "images",
            "--app-file", "lib/", "--icon", "Hello.icns", "--output-directory", "out",
            "--info-plist-key", "NSMicrophoneUsageDescription", MIC_TEXT,
            "--info-plist-key", "CFBundleName", "Hello World",
            "--info-plist-key", "LSArchitecturePriority:array", "x86_64,arm64",
            "--info-plist-key", "LSBackgroundOnly:bool", "false",
            "--info-plist-key", "NSHighResolutionCapable:bool", "true",
            "--info-plist-key", "LSEmptyList:array", "",
            replace={"--name": "Hello & Co", "--entitlements": None, "--runtime": "current"})
        self.assertEqual((process.returncode, process.stderr), (0, ""))
        bundle = os.path.join(self.tmp, "out/Hello & Co.app")
        self.assertEqual(tree(bundle), [
            "Contents/",
            "Contents/Info.plist",
            "Contents/MacOS/",
            "Contents/MacOS/Hello & Co",
            "Contents/Resources/",
            "Contents/Resources/Hello.icns",
            "Contents/app/",
            "Contents/app/Hello & Co.cfg",
            "Contents/app/hello.yar",
            "Contents/app/images/",
            "Contents/app/images/current.png -> splash.png",
            "Contents/app/images/more/",
            "Contents/app/images/more/logo.png",
            "Contents/app/images/splash.png",
            "Contents/app/libhello.dylib",
            "Contents/runtime/",
            "Contents/runtime/Contents/",
            "Contents/runtime/Contents/Home/",
            "Contents/runtime/Contents/Home/bin/",
            "Contents/runtime/Contents/Home/bin/yeln",
            "Contents/runtime/Contents/Home/lib/",
            "Contents/runtime/Contents/Home/lib/yln/",
            "Contents/runtime/Contents/Home/lib/yln/libyln.dylib",
            "Contents/runtime/Contents/Info.plist",
        ])
        for path, source in (("MacOS/Hello & Co", LAUNCHER),
                             ("runtime/Contents/Home/bin/yeln", "runtime/Contents/Home/bin/yeln"),
                             ("app/libhello.dylib", "lib/libhello.dylib"),
                             ("app/hello.yar", "hello.yar")):
            with self.subTest(path):
                copy = os.path.join(bundle, "Contents", path)
                source = os.path.join(self.tmp, source)
                with open(copy, "rb") as a, open(source, "rb") as b:
                    self.assertEqual(a.read(), b.read())
                self.assertEqual(stat.S_IMODE(os.stat(copy).st_mode),
                                 stat.S_IMODE(os.stat(source).st_mode))
        self.assertEqual(self.info(bundle), {
            "CFBundleExecutable": "Hello & Co",
            "CFBundleIconFile": "Hello.icns",
            "CFBundleIdentifier": "com.example.hello",
            "CFBundleInfoDictionaryVersion": "6.0",
            "CFBundleName": "Hello World",
            "CFBundlePackageType": "APPL",
            "CFBundleShortVersionString": "2.1",
            "CFBundleVersion": "217",
            "LSArchitecturePriority": ["x86_64", "arm64"],
            "LSBackgroundOnly": False,
            "LSEmptyList": [],
            "LSMinimumSystemVersion": "10.12",
            "NSHighResolutionCapable": True,
            "NSMicrophoneUsageDescription": MIC_TEXT,
        })

        launcher = os.path.join(bundle, "Contents/MacOS/Hello & Co")
        app = os.path.join(bundle, "Contents/app")
        self.assertStartsFromRoot(launcher, [f"-splash:{app}/images/splash.png",
                                             f"-Dquorvane.app-path={launcher}", "-yar",
                                             f"{app}/hello.yar"])

    def test_a_second_assembly_replaces_the_first(self):
        # What had the bundle's name, a file or a directory, goes; a link
        # goes without what it points to.
        keep = self.write("keep/file", b"kept")
        bundle = os.path.join(self.tmp, "Hello.app")
        for first in ("directory", "file", "link"):
            with self.subTest(first):
                shutil.rmtree(bundle, ignore_errors=True)
                if first == "directory":
                    self.assertEqual(self.assemble("--app-file", "images").returncode, 0)
                elif first == "file":
                    self.write("Hello.app", b"old")
                else:
                    os.symlink("keep", bundle)
                process = self.assemble("--app-file", "hello.yar")
                self.assertEqual((process.returncode, process.stderr), (0, ""))
                self.assertEqual(sorted(os.listdir(os.path.join(bundle, "Contents/app"))),
                                 ["Hello.cfg", "hello.yar"])
                self.assertTrue(os.path.isfile(keep))

    def test_refuses_what_cannot_make_a_bundle_and_changes_nothing(self):
        os.mkfifo(os.path.join(self.tmp, "fifo"))
        self.write("nolib/Contents/Home/lib/other.dylib", b"")
        os.makedirs(os.path.join(self.tmp, "dirlib/Contents/Home/lib/libyln.dylib"))
        self.write("withcfg/Hello.cfg", b"")
        self.write("other/hello.yar", b"")
        self.write("dirs/hello.yar/inside", b"")
        if sys.platform != "darwin":
            # APFS refuses such a name, which is why a bundle cannot hold it.
            os.makedirs(os.path.join(self.tmp, "latin1"))
            open(os.path.join(os.fsencode(self.tmp), b"latin1/caf\xe9"), "wb").close()
        tried = "Contents/Home/lib/libyln.dylib nor {0}/Contents/Home/lib/yln/libyln.dylib"
        cases = [
            ("a name with a slash", {"--name": "a/b"}, "--name 'a/b' is not a file name"),
            ("the name ..", {"--name": ".."}, "--name '..' is not a file name"),
            ("an empty name", {"--name": ""}, "--name '' is not a file name"),
            ("no runtime library", {"--runtime": "nolib"},
             "--runtime nolib holds no runtime in bundle form: neither nolib/"
             + tried.format("nolib") + " is a file"),
            ("a directory for the library", {"--runtime": "dirlib"},
             "--runtime dirlib holds no runtime in bundle form: neither dirlib/"
             + tried.format("dirlib") + " is a file"),
            ("no launcher", {"--launcher": "missing"}, "--launcher missing is not a file"),
            ("a directory for the configuration", {"--config": "images"},
             "--config images is not a file"),
            ("an icon that is no .icns", ["--icon", "images/splash.png"],
             "--icon images/splash.png is no .icns file"),
            ("no icon", ["--icon", "Other.icns"], "--icon Other.icns is not a file"),
            ("no entitlements", {"--entitlements": "missing.plist"},
             "no entitlements file missing.plist"),
            ("no app file", ["--app-file", "missing.yar"], "no missing.yar"),
            ("a FIFO", ["--app-file", "fifo"], "fifo is neither a file, a directory nor a link"),
            ("an app file named ..", ["--app-file", "images/.."],
             "--app-file images/.. names no file or directory to place in Contents/app:"
             " give images/../ for what it holds"),
            ("two app files of one name", ["--app-file", "hello.yar", "--app-file",
                                           "other/hello.yar"],
             "hello.yar and other/hello.yar both make Contents/app/hello.yar"),
            ("a directory where a file goes", ["--app-file", "hello.yar", "--app-file",
                                               "images/", "--app-file", "dirs/"],
             "hello.yar and dirs/hello.yar both make Contents/app/hello.yar"),
            ("an app file in the configuration's place", ["--app-file", "withcfg/"],
             "--config and withcfg/Hello.cfg both make Contents/app/Hello.cfg"),
            ("a key that an option sets", ["--info-plist-key", "CFBundleIdentifier", "x.y"],
             "--info-plist-key CFBundleIdentifier: --identifier sets it"),
            ("a key of the template", ["--info-plist-key", "CFBundlePackageType", "BNDL"],
             "--info-plist-key CFBundlePackageType: the template sets it"),
            ("a key given twice", ["--info-plist-key", "LSUIElement:bool", "true",
                                   "--info-plist-key", "LSUIElement", "1"],
             "--info-plist-key LSUIElement given twice"),
            ("a boolean in other words", ["--info-plist-key", "LSUIElement:bool", "yes"],
             "--info-plist-key LSUIElement:bool: 'yes' is neither true nor false"),
            ("an unknown type", ["--info-plist-key", "LSCount:integer", "1"],
             "--info-plist-key LSCount:integer: unknown type 'integer', not bool or array"),
            ("no key name", ["--info-plist-key", ":bool", "true"],
             "--info-plist-key ':bool': no key name"),
            ("a value that is not UTF-8", [
                "--info-plist-key", "NSMicrophoneUsageDescription", os.fsdecode(b"caf\xe9")],
             "b'caf\\xe9' is not UTF-8, as the names in a bundle and the values of Info.plist"
             " must be"),
            ("a file name that is not UTF-8", ["--app-file", "latin1/"],
             "b'latin1/caf\\xe9' is not UTF-8, as the names in a bundle and the values of"
             " Info.plist must be"),
        ]
        old = self.write("Hello.app/Contents/old", b"old")
        for name, extra, message in cases:
            if "latin1/" in extra and sys.platform == "darwin":
                continue
            with self.subTest(name):
                process = (self.assemble(replace=extra) if isinstance(extra, dict)
                           else self.assemble(*extra))
                self.assertEqual((process.returncode, process.stderr),
                                 (1, f"assemble-bundle: {message}\n"))
                self.assertEqual(tree(os.path.join(self.tmp, "Hello.app")),
                                 ["Contents/", "Contents/old"])
        self.assertTrue(os.path.isfile(old))

    def test_a_bundle_that_fails_the_check_is_not_left(self):
        mic = ("com.apple.security.device.audio-input is granted but NSMicrophoneUsageDescription"
               " gives no text: add the text that asks the user, or sign without the entitlement")
        cases = [
            # The kit's entitlements keep the microphone, which needs its
            # text: a key left empty in the template is left out.
            ("no microphone text", {"--entitlements": None}, [], [mic]),
            ("an identifier with a blank", {"--identifier": "com.example.hello app"}, [],
             ["CFBundleIdentifier 'com.example.hello app' is not a reverse-DNS name"]),
        ]
        bundle = os.path.join(self.tmp, "Hello.app")
        for name, replace, extra, findings in cases:
            with self.subTest(name):
                self.write("Hello.app/Contents/old", b"old")
                process = self.assemble(*extra, replace=replace)
                self.assertEqual(process.returncode, 1)
                self.assertEqual(process.stderr.splitlines(), [
                    *(f"Hello.app: {finding}" for finding in findings),
                    "assemble-bundle: Hello.app is not what macOS and the launcher need (above):"
                    " not assembled"])
                self.assertFalse(os.path.lexists(bundle))
        # Without the microphone among the entitlements, no text is needed.
        process = self.assemble()
        self.assertEqual((process.returncode, process.stderr), (0, ""))
        self.assertNotIn("NSMicrophoneUsageDescription", self.info(bundle))

    def test_lists_its_inputs_and_rewrites_the_list_only_when_they_change(self):
        listing = os.path.join(self.tmp, "inputs")
        args = ["--app-file", "images", "--icon", "Hello.icns", "--list-inputs", listing]
        # Each step changes something the bundle is made from, or nothing.
        steps = [
            ("the first list", lambda: None, True),
            ("nothing changed", lambda: None, False),
            ("a file's content", lambda: self.write("images/more/logo.png", b"\x89PNG2"), True),
            ("a file's mode", lambda: os.chmod(os.path.join(self.tmp, "hello.yar"), 0o600),
             False),
            ("an app file's mode", lambda: os.chmod(os.path.join(self.tmp, "images/splash.png"),
                                                    0o600), True),
            ("a runtime file added", lambda: self.write("runtime/Contents/Home/new", b""), True),
            ("a runtime file removed",
             lambda: os.remove(os.path.join(self.tmp, "runtime/Contents/Home/new")), True),
            ("a link's target", lambda: (os.remove(os.path.join(self.tmp, "images/current.png")),
                                         os.symlink("more/logo.png",
                                                    os.path.join(self.tmp,
                                                                 "images/current.png"))), True),
            ("the configuration", lambda: self.write("Hello.cfg", CONFIG + b";\n"), True),
            ("the icon", lambda: self.write("Hello.icns", b"icns2"), True),
            ("the entitlements", lambda: self.write("jit.plist", plistlib.dumps({})), True),
            ("an argument", lambda: args.extend(["--build-version", "3"]), True),
        ]
        for name, change, rewritten in steps:
            with self.subTest(name):
                change()
                if os.path.exists(listing):
                    os.utime(listing, ns=(0, 0))
                process = self.assemble(*args)
                self.assertEqual((process.returncode, process.stderr), (0, ""))
                self.assertEqual(os.stat(listing).st_mtime_ns != 0, rewritten)
        # It assembles nothing.
        self.assertFalse(os.path.lexists(os.path.join(self.tmp, "Hello.app")))
        with open(listing, encoding="utf-8") as file:
            lines = file.read().splitlines()
        self.assertIn("link Contents/app/images/current.png -> more/logo.png", lines)
        self.assertIn("dir Contents/runtime/Contents/Home/lib/yln", lines)

    def test_refuses_a_template_with_a_placeholder_that_nothing_fills(self):
        kit = os.path.join(self.tmp, "kit")
        os.makedirs(kit)
        for name in ("assemble-bundle", "check-info-plist", "Entitlements.plist"):
            shutil.copy(os.path.join(os.path.dirname(SCRIPT), name), kit)
        with open(os.path.join(os.path.dirname(SCRIPT), "Info.plist.in"), encoding="utf-8") as file:
            template = file.read().replace("</dict>", "<key>CFBundleIconFile</key>\n"
                                                      "<string>@APP_ICON@</string>\n</dict>")
        self.write("kit/Info.plist.in", template.encode())
        process = self.assemble(script=os.path.join(kit, "assemble-bundle"))
        self.assertEqual((process.returncode, process.stderr),
                         (1, f"assemble-bundle: the template {kit}/Info.plist.in has @APP_ICON@,"
                             " which nothing fills\n"))
        self.assertFalse(os.path.lexists(os.path.join(self.tmp, "Hello.app")))

    def test_finds_its_kit_through_a_link(self):
        link = os.path.join(self.tmp, "bin/assemble-bundle")
        os.makedirs(os.path.dirname(link))
        os.symlink(SCRIPT, link)
        process = self.assemble("--info-plist-key", "NSMicrophoneUsageDescription", MIC_TEXT,
                                replace={"--entitlements": None}, script=link)
        self.assertEqual((process.returncode, process.stderr), (0, ""))
        self.assertEqual(self.info(os.path.join(self.tmp, "Hello.app"))["CFBundleExecutable"],
                         "Hello")

    def test_usage(self):
        required = ["--launcher", "l", "--minimum-macos", "10.12", "--name", "Hello",
                    "--identifier", "com.example.hello", "--version", "1.0", "--config", "c",
                    "--runtime", "r"]
        cases = [
            ("nothing", [], "missing --launcher, --minimum-macos, --name, --identifier,"
                            " --version, --config, --runtime"),
            ("no runtime", required[:-2], "missing --runtime"),
            ("an unknown option", [*required, "--bundle", "x"], "unknown option --bundle"),
            ("a word", [*required, "Hello.app"], "unknown option Hello.app"),
            ("no value", [*required, "--icon"], "--icon needs a value"),
            ("a key without its value", [*required, "--info-plist-key", "LSUIElement"],
             "--info-plist-key needs a key and a value"),
            ("an option twice", [*required, "--name", "Other"], "--name given twice"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                process = self.assemble(*args, required=False)
                self.assertEqual(process.returncode, 2)
                lines = process.stderr.splitlines()
                self.assertEqual(lines[:2], [f"assemble-bundle: {message}",
                                             "usage: assemble-bundle --launcher <file>"
                                             " --minimum-macos <version>"])
                self.assertEqual(os.listdir(self.tmp).count("Hello.app"), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
