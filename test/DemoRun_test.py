#!/usr/bin/env python3
"""Tests what README's first lines show of the sample bundle: where the demo
workflow leaves it, and what it prints when started again from the clone.

Usage: DemoRun_test.py <README.md> <CMakePresets.json> <build directory> <its Demo.app>
"""
import json
import os
import shutil
import subprocess
import sys
import unittest

# The shared helper is imported from the source tree, which keeps no bytecode.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pysupport import FreshDirTestCase, shown_run  # noqa: E402

README, PRESETS, BINARY_DIR, DEMO_BUNDLE = map(os.path.abspath, sys.argv[1:5])
# Where README's run has the clone.
SHOWN_CLONE = "/home/me/applauncher"


def demo_binary_dir():
    """The demo preset's build directory, relative to the source directory."""
    with open(PRESETS, encoding="utf-8") as file:
        presets = {p["name"]: p for p in json.load(file)["configurePresets"]}
    preset = presets["demo"]
    while "binaryDir" not in preset:
        preset = presets[preset["inherits"]]
    binary_dir = preset["binaryDir"].replace("${presetName}", "demo")
    prefix = "${sourceDir}/"
    if not binary_dir.startswith(prefix):
        raise AssertionError(f"the demo preset builds in {binary_dir}, outside the clone")
    return binary_dir[len(prefix):]


class DemoRunTest(FreshDirTestCase):
    def test_readme_shows_where_the_bundle_is_and_what_it_prints(self):
        shown_dir, args, shown = shown_run(README, "Demo")
        bundle = os.path.join(demo_binary_dir(), os.path.relpath(DEMO_BUNDLE, BINARY_DIR))
        self.assertEqual(shown_dir, bundle + "/Contents/MacOS")
        with open(README, encoding="utf-8") as file:
            self.assertIn(f"The bundle is `{bundle}`.", file.read())

        # The bundle the build made, in a clone of its own, started as README
        # starts it.
        clone = os.path.join(self.tmp, "clone")
        shutil.copytree(DEMO_BUNDLE, os.path.join(clone, bundle), symlinks=True)
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("QUORVANE_", "YLN_", "DYLD_"))}
        env["HOME"] = self.tmp
        process = subprocess.run([os.path.join(shown_dir, "Demo"), *args], cwd=clone, env=env,
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual((process.returncode, process.stderr), (0, ""))
        # The real path first: on macOS the temporary directory lies under
        # /var, a link to /private/var.
        printed = process.stdout
        for path in (os.path.realpath(clone), clone):
            printed = printed.replace(path, SHOWN_CLONE)
        printed = printed.splitlines()

        # "..." stands for the lines between the first ones and the last ones.
        head, _, tail = "\n".join(shown).partition("\n...\n")
        head, tail = head.splitlines(), tail.splitlines()
        self.assertGreater(len(printed), len(head) + len(tail))
        self.assertEqual(printed[:len(head)], head)
        self.assertEqual(printed[len(printed) - len(tail):], tail)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
