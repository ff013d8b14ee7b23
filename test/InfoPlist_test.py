#!/usr/bin/env python3
"""Tests check-info-plist, the packagers' check of a bundle's Info.plist, on
bundles made on the fly.

Usage: InfoPlist_test.py <check-info-plist> <Entitlements.plist> <README.md>
"""
import importlib.machinery
import importlib.util
import os
import plistlib
import subprocess
import sys
import unittest

# The shared helper is imported from the source tree, which keeps no bytecode.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pysupport import FreshDirTestCase, shown_run  # noqa: E402

CHECK, ENTITLEMENTS, README = map(os.path.abspath, sys.argv[1:4])
loader = importlib.machinery.SourceFileLoader("check_info_plist", CHECK)
check = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
loader.exec_module(check)

# What a shipped app states, with the microphone's text that the launcher's
# own entitlements call for.
GOOD = {
    "CFBundleExecutable": "Hello",
    "CFBundleIdentifier": "com.example.hello",
    "CFBundlePackageType": "APPL",
    "CFBundleShortVersionString": "2.1",
    "CFBundleVersion": "2.1.7",
    "LSMinimumSystemVersion": "10.13",
    "NSMicrophoneUsageDescription": "Hello records what you say.",
}
MISSING = object()
MIC = ("com.apple.security.device.audio-input is granted but NSMicrophoneUsageDescription gives"
       " no text: add the text that asks the user, or sign without the entitlement")


class InfoPlistTest(FreshDirTestCase):
    def bundle(self, name, changes, files=(), removed=()):
        """name.app with GOOD changed by changes (MISSING removes a key), the
        launcher Hello, its configuration and the files, but for those
        removed."""
        info = {key: value for key, value in {**GOOD, **changes}.items() if value is not MISSING}
        bundle = os.path.join(self.tmp, name + ".app")
        for path in ("Contents/MacOS/Hello", "Contents/app/Hello.cfg", *files):
            os.makedirs(os.path.dirname(os.path.join(bundle, path)), exist_ok=True)
            if path not in removed:
                open(os.path.join(bundle, path), "wb").close()
        with open(os.path.join(bundle, "Contents/Info.plist"), "wb") as file:
            plistlib.dump(info, file)
        return bundle

    def entitlements(self, granted):
        path = os.path.join(self.tmp, "entitlements.plist")
        with open(path, "wb") as file:
            plistlib.dump(granted, file)
        return path

    def test_the_keys_of_a_shipped_app(self):
        cases = [
            ("all there", {}, (), []),
            ("no short version", {"CFBundleShortVersionString": MISSING}, (),
             ["CFBundleShortVersionString None is not a version such as '1.2.3'"]),
            ("a version of four numbers", {"CFBundleVersion": "2.1.0.7"}, (),
             ["CFBundleVersion '2.1.0.7' is not a version such as '1.2.3'"]),
            ("a version in words", {"CFBundleVersion": "2.1 beta"}, (),
             ["CFBundleVersion '2.1 beta' is not a version such as '1.2.3'"]),
            ("a version as a number", {"CFBundleShortVersionString": 2}, (),
             ["CFBundleShortVersionString 2 is not a version such as '1.2.3'"]),
            ("a build number", {"CFBundleVersion": "217"}, (), []),
            ("a lower minimum", {"LSMinimumSystemVersion": "10.12"}, (),
             ["LSMinimumSystemVersion '10.12' instead of '10.13'"]),
            ("an icon named without .icns", {"CFBundleIconFile": "Hello"},
             ("Contents/Resources/Hello.icns",), []),
            ("an icon named with .icns", {"CFBundleIconFile": "Hello.icns"},
             ("Contents/Resources/Hello.icns",), []),
            ("an icon that is not there", {"CFBundleIconFile": "Hello"},
             ("Contents/Hello.icns",),
             ["CFBundleIconFile 'Hello' names no file in Contents/Resources"]),
        ]
        for index, (name, changes, files, expected) in enumerate(cases):
            with self.subTest(name):
                bundle = self.bundle(f"case{index}", changes, files)
                self.assertEqual(list(check.findings(bundle, "10.13")), expected)

    def test_the_launcher_and_its_configuration(self):
        helpers = ("Contents/MacOS/helper", "Contents/MacOS/.DS_Store")
        holds = "Contents/MacOS holds ['.DS_Store', 'Hello', 'helper']"
        no_cfg = "no Contents/app/Hello.cfg, the configuration named after the launcher"
        cases = [
            ("a helper and the Finder's file beside the launcher", {}, helpers, (), []),
            ("no configuration beside a helper", {}, helpers, ("Contents/app/Hello.cfg",),
             [no_cfg]),
            ("no launcher but a helper", {}, ("Contents/MacOS/helper",),
             ("Contents/MacOS/Hello",),
             ["CFBundleExecutable 'Hello', but Contents/MacOS holds ['helper']"]),
            ("no launcher and no configuration", {}, (),
             ("Contents/MacOS/Hello", "Contents/app/Hello.cfg"),
             ["CFBundleExecutable 'Hello', but Contents/MacOS holds []", no_cfg]),
            ("a launcher directory", {}, ("Contents/MacOS/Hello/x",), ("Contents/MacOS/Hello",),
             ["CFBundleExecutable 'Hello', but Contents/MacOS holds ['Hello']"]),
            ("a launcher named that is not there", {"CFBundleExecutable": "Other"},
             helpers, (), ["CFBundleExecutable 'Other', but " + holds,
                           "no Contents/app/Other.cfg, the configuration named after the"
                           " launcher"]),
            ("no launcher named", {"CFBundleExecutable": MISSING}, helpers, (),
             ["CFBundleExecutable None, but " + holds]),
            ("an empty name", {"CFBundleExecutable": ""}, helpers, (),
             ["CFBundleExecutable '', but " + holds]),
            ("a number", {"CFBundleExecutable": 7}, helpers, (),
             ["CFBundleExecutable 7, but " + holds]),
            ("a path", {"CFBundleExecutable": "../MacOS/Hello"}, (), (),
             ["CFBundleExecutable '../MacOS/Hello', but Contents/MacOS holds ['Hello']"]),
        ]
        for index, (name, changes, files, removed, expected) in enumerate(cases):
            with self.subTest(name):
                bundle = self.bundle(f"case{index}", changes, files, removed)
                self.assertEqual(list(check.findings(bundle, "10.13")), expected)

    def test_a_file_that_is_no_dictionary_is_a_finding(self):
        # Run as packagers run it: a line for each file, status 1, no
        # traceback. Info.plist and the entitlements file are given as bytes,
        # MISSING, or a directory ({}); the entitlements may be left out (None).
        good = plistlib.dumps(GOOD)
        array = plistlib.dumps(["Hello"])
        cut = plistlib.dumps(GOOD, fmt=plistlib.FMT_BINARY)[:40]
        unclosed = b'<?xml version="1.0"?><plist><dict><key>a</key><string>b</dict></plist>'
        cases = [
            ("no Info.plist", MISSING, None,
             ["cannot read Contents/Info.plist: No such file or directory"]),
            ("Info.plist a directory", {}, None,
             ["cannot read Contents/Info.plist: Is a directory"]),
            ("Info.plist of other bytes", b"Hello", None,
             ["Contents/Info.plist is not a property list: Invalid file"]),
            ("Info.plist cut short", cut, None,
             ["Contents/Info.plist is not a property list: Invalid file"]),
            ("Info.plist of XML that does not parse", unclosed, None,
             ["Contents/Info.plist is not a property list: mismatched tag: line 1, column 57"]),
            ("Info.plist an array", array, None,
             ["Contents/Info.plist holds a list, not a dictionary"]),
            ("no entitlements", good, MISSING,
             ["cannot read the entitlements entitlements.plist: No such file or directory"]),
            ("entitlements of other bytes", good, b"\0\1",
             ["the entitlements entitlements.plist is not a property list: Invalid file"]),
            ("entitlements of XML that does not parse", good, unclosed,
             ["the entitlements entitlements.plist is not a property list: mismatched tag: line 1,"
              " column 57"]),
            ("entitlements an array", good, array,
             ["the entitlements entitlements.plist holds a list, not a dictionary"]),
            ("both empty", b"", b"",
             ["Contents/Info.plist is not a property list: Invalid file",
              "the entitlements entitlements.plist is not a property list: Invalid file"]),
        ]
        for index, (name, info, entitlements, expected) in enumerate(cases):
            with self.subTest(name):
                root = os.path.join(self.tmp, f"case{index}")
                self.bundle(f"case{index}/Hello", {})
                args = ["Hello.app", "10.13"]
                for path, data in (("Hello.app/Contents/Info.plist", info),
                                   ("entitlements.plist", entitlements)):
                    full = os.path.join(root, path)
                    if data is None:
                        continue
                    if path == "entitlements.plist":
                        args.append(path)
                    if os.path.exists(full):
                        os.remove(full)
                    if isinstance(data, bytes):
                        with open(full, "wb") as file:
                            file.write(data)
                    elif isinstance(data, dict):
                        os.mkdir(full)
                process = subprocess.run([sys.executable, CHECK, *args], cwd=root,
                                         capture_output=True, text=True, timeout=60)
                self.assertEqual((process.returncode, process.stderr.splitlines()),
                                 (1, ["Hello.app: " + line for line in expected]))

    def test_each_device_granted_needs_its_text(self):
        camera = "com.apple.security.device.camera"
        cases = [
            ("the launcher's own, with the text", ENTITLEMENTS, {}, []),
            ("the launcher's own, without it", ENTITLEMENTS,
             {"NSMicrophoneUsageDescription": MISSING}, [MIC]),
            ("the launcher's own, with an empty text", ENTITLEMENTS,
             {"NSMicrophoneUsageDescription": " "}, [MIC]),
            ("no entitlements given", None, {"NSMicrophoneUsageDescription": MISSING}, []),
            ("without the microphone", {"com.apple.security.cs.allow-jit": True},
             {"NSMicrophoneUsageDescription": MISSING}, []),
            ("the microphone refused", {"com.apple.security.device.audio-input": False},
             {"NSMicrophoneUsageDescription": MISSING}, []),
            ("the camera", {camera: True}, {},
             [f"{camera} is granted but NSCameraUsageDescription gives no text: add the text"
              " that asks the user, or sign without the entitlement"]),
            ("the camera, with its text", {camera: True},
             {"NSCameraUsageDescription": "Hello shows you."}, []),
        ]
        for index, (name, granted, changes, expected) in enumerate(cases):
            with self.subTest(name):
                bundle = self.bundle(f"case{index}", changes)
                path = self.entitlements(granted) if isinstance(granted, dict) else granted
                self.assertEqual(list(check.findings(bundle, "10.13", path)), expected)

    def test_readme_shows_what_it_reports(self):
        shown_dir, args, shown = shown_run(README, "check-info-plist")

        # The launcher's own entitlements, on a bundle without the text.
        self.assertEqual(args[2], shown_dir + "/Entitlements.plist")
        args[2] = ENTITLEMENTS
        self.bundle("Hello", {"LSMinimumSystemVersion": args[1],
                              "NSMicrophoneUsageDescription": MISSING})
        process = subprocess.run([sys.executable, CHECK, *args], cwd=self.tmp,
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(process.stderr.splitlines(), shown)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
