"""What the Python tests share: a fresh directory for each test, the one run
of a packager's tool that README shows, the calls that the stand-in codesign
recorded, and a bundle of the sample runtime started as the Finder starts it."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest


class FreshDirTestCase(unittest.TestCase):
    """A test case with a fresh directory self.tmp for each test, removed when
    the test passed and kept, with a note, when it failed."""

    def run(self, result=None):
        self.tmp = tempfile.mkdtemp(prefix=type(self).__name__ + ".")
        before = len(result.failures) + len(result.errors)
        super().run(result)
        if len(result.failures) + len(result.errors) == before:
            shutil.rmtree(self.tmp)
        else:
            print(f"kept {self.tmp}", file=sys.stderr)

    def assertStartsFromRoot(self, launcher, arguments):
        """Starts the launcher of a bundle of the sample runtime from /, the
        working directory of an app opened from the Finder, without the
        variables that the runtime prints, and compares what the runtime
        prints: the arguments handed to it after the launcher's path, and
        DYLD_LIBRARY_PATH with the bundle's application directory."""
        env = {key: value for key, value in os.environ.items()
               if key not in ("DYLD_LIBRARY_PATH", "YLN_SAMPLE_ENV")}
        started = subprocess.run([launcher], cwd="/", env=env, capture_output=True, text=True,
                                 timeout=60)
        self.assertEqual((started.returncode, started.stderr), (0, ""))
        app = os.path.join(os.path.dirname(os.path.dirname(launcher)), "app")
        handed = [launcher, *arguments]
        self.assertEqual(started.stdout.splitlines(), [
            f"YLN_Launch: {len(handed)} arguments",
            *(f'  [{index}] "{argument}"' for index, argument in enumerate(handed)),
            'fixed: 0 0 0 0 "" "" "yeln" "yeln" 0 0 0 0',
            "environment:",
            f'  DYLD_LIBRARY_PATH=":{app}"'])


# README shows each tool's run as an indented block under
# "    $ <dir>/<tool> <arguments>", followed by what it prints.
def shown_run(readme, tool):
    """Returns (dir, arguments, lines) of README's one run of tool: the
    directory README shows the tool in, the arguments split as the shell
    splits them, and the block's lines that follow, without the indentation.
    Raises AssertionError unless README shows exactly one run of tool."""
    with open(readme, encoding="utf-8") as file:
        lines = file.read().splitlines()
    command = re.compile(r"    \$ (\S+)/" + re.escape(tool) + r" (.*)")
    starts = [i for i, line in enumerate(lines) if command.fullmatch(line)]
    if len(starts) != 1:
        raise AssertionError(f"README shows {len(starts)} runs of {tool}, not one")
    match = command.fullmatch(lines[starts[0]])
    shown = []
    for line in lines[starts[0] + 1:]:
        if not line.startswith("    "):
            break
        shown.append(line[4:])
    return match.group(1), shlex.split(match.group(2)), shown


def recorded_calls(path):
    """The calls that test/fixtures/codesign-recorder recorded in path, each
    as its list of arguments: the count, then the arguments, each ending in a
    NUL byte; none when nothing was recorded."""
    if not os.path.exists(path):
        return []
    with open(path, "rb") as file:
        fields = file.read().decode().split("\0")[:-1]
    calls = []
    while fields:
        count = int(fields.pop(0))
        calls.append(fields[:count])
        del fields[:count]
    return calls
