#!/usr/bin/env python3
"""Tests open-demo.sh, the hosted Mac's start of the sample bundle, against
stand-ins of open, log, launchctl, ps and sleep that act out the launcher and
keep what macOS would record: what the script decides from what it finds.

Usage: OpenDemo_test.py <open-demo.sh> <directory of the stand-ins>
"""
import os
import subprocess
import sys
import unittest

# The shared helper is imported from the source tree, which keeps no bytecode.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pysupport import FreshDirTestCase  # noqa: E402

SCRIPT, STANDINS = sys.argv[1:3]


def make_demo(root):
    """A sample bundle as far as the script and the open stand-in read it."""
    demo = os.path.join(root, "Demo.app")
    files = {
        "Contents/app/Demo.cfg": "[Application]\napp.runtime=$ROOTDIR/Contents/runtime\n",
        "Contents/runtime/Contents/Home/lib/libyln.dylib": "",
    }
    for path, text in files.items():
        full = os.path.join(demo, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as file:
            file.write(text)
    return demo


def is_running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class OpenDemoTest(FreshDirTestCase):
    def run_script(self, root, alert, refuses, stderr_lost):
        """Runs the script in the fresh directory root on a sample bundle,
        the alert going as alert says, open refusing the options refuses
        names; returns the script's process and the calls of open."""
        state = os.path.join(root, "state")
        os.makedirs(state)
        env = dict(os.environ, OPEN_DEMO_STATE=state, OPEN_DEMO_ALERT=alert,
                   OPEN_DEMO_REFUSES=refuses, RUNNER_TEMP=root,
                   PATH=STANDINS + os.pathsep + os.environ["PATH"])
        env.pop("OPEN_DEMO_STDERR_LOST", None)
        if stderr_lost:
            env["OPEN_DEMO_STDERR_LOST"] = "1"
        process = subprocess.run(["bash", SCRIPT, make_demo(root)], env=env,
                                 capture_output=True, text=True, timeout=120)
        with open(os.path.join(state, "opens"), encoding="utf-8") as file:
            opens = file.read().splitlines()
        with open(os.path.join(state, "env"), encoding="utf-8") as file:
            left = file.read()
        waiting = os.path.join(state, "waiting")
        if os.path.exists(waiting):
            with open(waiting, encoding="utf-8") as file:
                pid = int(file.read())
            self.assertFalse(is_running(pid), f"process {pid} still waits for its alert")
        # Whatever it set for the user's session, the script takes back.
        self.assertEqual(left, "")
        return process, opens

    # The alert's run, by how the launcher's alert goes and which options
    # open takes: whether the script passes, and the line it prints. Tried
    # and refused is a session without an alert, a warning; not tried, or
    # not known to be tried, fails.
    def test_tells_a_session_without_an_alert_from_a_launcher_that_did_not_try(self):
        warning = ("::warning::the session shows no alert: process [0-9]+ tried it, and"
                   " CFUserNotificationDisplayAlert returned -1\n")
        not_tried = "FAILED: process [0-9]+ did not wait for the alert and did not try to show it\n"
        not_read = ("FAILED: process [0-9]+ did not wait for the alert, and its standard error,"
                    " which says whether it tried, did not reach [^\n]*/Alert.stderr\n")
        cases = [
            ("shown", "shown", "", False, 0,
             "  process [0-9]+ still waits for the alert 5 seconds after its record:\n"),
            ("refused", "refused", "", False, 0, warning),
            ("refused, the switches through launchctl", "refused", "--env", False, 0, warning),
            ("not tried", "untried", "", False, 1, not_tried),
            ("not tried, the switches through launchctl", "untried", "--env", False, 1,
             not_tried),
            ("refused, its standard error lost", "refused", "", True, 1, not_read),
            ("refused, an open without --stderr", "refused", "--env --stderr", False, 1,
             "  this open takes no --stderr: the diagnostics cannot be read\n(.*\n)*" + not_read),
        ]
        for i, (name, alert, refuses, stderr_lost, status, printed) in enumerate(cases):
            with self.subTest(name):
                root = os.path.join(self.tmp, str(i))
                process, opens = self.run_script(root, alert, refuses, stderr_lost)
                self.assertEqual(process.returncode, status, process.stdout + process.stderr)
                self.assertRegex(process.stdout, printed)
                self.assertEqual(process.stdout.count("::warning::the session shows no alert"),
                                 1 if printed == warning else 0)
                self.assertEqual(process.stdout.count("FAILED"), status)
                # The alert's run has the diagnostics on, through the way the
                # first run found, and its standard error in a file.
                alert_run = [o for o in opens if o.endswith("/Alert.app")]
                through_open = "--env" not in refuses
                self.assertEqual(
                    [o for o in alert_run if "QUORVANE_DEBUG=true" in o],
                    alert_run if through_open else [])
                self.assertIn("--stderr ", alert_run[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
