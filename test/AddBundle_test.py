#!/usr/bin/env python3
"""Tests the installed CMake package as packagers use it: applauncher_add_bundle()
in consumer projects made on the fly, the package without the launcher or the
sample runtime, and the example project installed with the kit. Each test
installs the components it needs from a build tree into a fresh prefix.

Usage: AddBundle_test.py <cmake> <build tree> <generator> <build program>
                         <directory of the stand-in codesign> <README.md> [<llvm-lipo>]

Given llvm-lipo, the build tree is a macOS cross build, whose launcher and
sample runtime cannot run here: the tests check the bundle made with its kit
instead, a universal one that check-info-plist passes and sign-bundle signs.
"""
import os
import shutil
import subprocess
import sys
import unittest

# The shared helper is imported from the source tree, which keeps no bytecode.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pysupport import FreshDirTestCase, recorded_calls, shown_run  # noqa: E402

CMAKE, BUILD_TREE, GENERATOR, MAKE_PROGRAM = sys.argv[1:5]
RECORDER_DIR, README = map(os.path.abspath, sys.argv[5:7])
LIPO = sys.argv[7] if len(sys.argv) > 7 else None
ALL = ("launcher", "packaging", "sample_runtime")
MIC_TEXT = "Hello records what you say."
# A bundle of the sample runtime, an app file and a directory's content.
HELLO = """\
applauncher_add_bundle(Hello
    NAME Hello IDENTIFIER com.example.hello VERSION {version}
    CONFIG Hello.cfg RUNTIME "${{applauncher_SAMPLE_RUNTIME}}"
    APP_FILES hello.yar lib/
    INFO_PLIST_KEYS NSMicrophoneUsageDescription "{mic}")
"""
JIT = """<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>com.apple.security.cs.allow-jit</key><true/></dict></plist>
"""
NATIVE = """\
enable_language(C)
add_library(hellonative MODULE native.c)
set_target_properties(hellonative PROPERTIES PREFIX "" SUFFIX ".dylib")
"""
HELLO_FILES = {
    "Hello.cfg": "[Application]\napp.mainyar=$APPDIR/hello.yar\n"
                 "[YelnOptions]\nyeln-options=-Dhello.lib=$APPDIR/libhello.txt\n",
    "hello.yar": "the app",
    "lib/libhello.txt": "a library",
}


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


class PackageTestCase(FreshDirTestCase):
    """Fresh prefixes, consumer projects and their builds in self.tmp."""

    def setUp(self):
        # On macOS the temporary directory lies under a link, and the
        # launcher names its bundle by its resolved path.
        self.tmp = os.path.realpath(self.tmp)

    def run_tool(self, *command, cwd=None, env=None):
        return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True,
                              timeout=300)

    def prefix(self, *components):
        """A fresh prefix that holds the components installed."""
        prefix = os.path.join(self.tmp, "prefix-" + "-".join(components))
        for component in components:
            process = self.run_tool(CMAKE, "--install", BUILD_TREE, "--prefix", prefix,
                                    "--component", component)
            self.assertEqual(process.returncode, 0, process.stdout + process.stderr)
        return prefix

    def project(self, name, body, files=None, find="find_package(applauncher CONFIG REQUIRED)"):
        """The directory of a consumer project that finds the package, then
        runs body; files maps more paths in it to their text."""
        source = os.path.join(self.tmp, name)
        files = {"CMakeLists.txt": f"cmake_minimum_required(VERSION 3.25)\nproject({name} NONE)\n"
                                   f"{find}\n{body}",
                 **(files or {})}
        for path, text in files.items():
            write(os.path.join(source, path), text)
        return source

    def configure(self, source, prefix, *definitions, generator=GENERATOR):
        build = source + "-build"
        program = [f"-DCMAKE_MAKE_PROGRAM={MAKE_PROGRAM}"] if generator == GENERATOR else []
        return build, self.run_tool(CMAKE, "-S", source, "-B", build, "-G", generator, *program,
                                    f"-DCMAKE_PREFIX_PATH={prefix}", *definitions)

    def build(self, build, *targets, env=None):
        """Builds the targets, or the default ones; returns the output."""
        process = self.run_tool(CMAKE, "--build", build, *(["--target", *targets] if targets
                                                           else []), env=env)
        self.assertEqual(process.returncode, 0, process.stdout + process.stderr)
        return process.stdout

    def sign(self, build, target):
        """Builds target with the stand-in codesign; returns its calls."""
        record = os.path.join(self.tmp, "codesign-calls")
        if os.path.exists(record):
            os.remove(record)
        env = dict(os.environ, CODESIGN_RECORD=record,
                   PATH=RECORDER_DIR + os.pathsep + os.environ["PATH"])
        env.pop("CODESIGN_FAIL_ON", None)
        output = self.build(build, target, env=env)
        return output, recorded_calls(record)

    def hello(self, prefix, generator=GENERATOR, name="Hello", native=False):
        """The consumer project of the Hello bundle, configured; with native,
        a library that the project builds is an app file too."""
        body, files = HELLO.format(version="2.1", mic=MIC_TEXT), dict(HELLO_FILES)
        if native:
            body = NATIVE + body.replace("APP_FILES", "APP_FILES $<TARGET_FILE:hellonative>")
            files["native.c"] = "int hello(void) { return 1; }\n"
        source = self.project(name, body, files)
        build, process = self.configure(source, prefix, generator=generator)
        self.assertEqual(process.returncode, 0, process.stdout + process.stderr)
        return source, build


@unittest.skipIf(LIPO, "a cross build's launcher cannot run here")
class AddBundleTest(PackageTestCase):
    def test_a_bundle_of_the_sample_runtime_starts_from_the_root_directory(self):
        prefix = self.prefix(*ALL)
        # Entitlements without the microphone, which needs no text then.
        body = HELLO.format(version="2.1", mic=MIC_TEXT).replace(
            f'INFO_PLIST_KEYS NSMicrophoneUsageDescription "{MIC_TEXT}"', "ENTITLEMENTS jit.plist")
        source = self.project("Hello", body, {**HELLO_FILES, "jit.plist": JIT})
        build, process = self.configure(source, prefix)
        self.assertEqual(process.returncode, 0, process.stdout + process.stderr)
        self.build(build)
        bundle = os.path.join(build, "Hello.app")
        for copy, installed in (("MacOS/Hello", "bin/applauncher"),
                                ("runtime/Contents/Home/lib/libyln.dylib",
                                 "lib/applauncher/sample-runtime/Contents/Home/lib/libyln.dylib")):
            with open(os.path.join(bundle, "Contents", copy), "rb") as a, \
                    open(os.path.join(prefix, installed), "rb") as b:
                self.assertEqual(a.read(), b.read(), copy)

        launcher = os.path.join(bundle, "Contents/MacOS/Hello")
        app = os.path.join(bundle, "Contents/app")
        self.assertStartsFromRoot(launcher, [f"-Dhello.lib={app}/libhello.txt",
                                             f"-Dquorvane.app-path={launcher}", "-yar",
                                             f"{app}/hello.yar"])

        # Signed as APPLAUNCHER_SIGN_IDENTITY, ad hoc unless set, with the
        # entitlements given: the launcher, then the bundle.
        _, calls = self.sign(build, "Hello_sign")
        entitlements = os.path.join(source, "jit.plist")
        self.assertEqual([call[-5:-1] for call in calls[-3:-1]],
                         [["--entitlements", entitlements, "--sign", "-"]] * 2)
        self.assertEqual([call[-1] for call in calls[-3:]], [launcher, bundle, bundle])

    def test_assembles_again_when_an_input_changes_and_only_then(self):
        prefix = self.prefix(*ALL)
        generators = [GENERATOR]
        if GENERATOR != "Unix Makefiles" and shutil.which("make"):
            generators.append("Unix Makefiles")
        for index, generator in enumerate(generators):
            with self.subTest(generator):
                self.check_rebuilds(prefix, generator, f"Hello{index}")

    def check_rebuilds(self, prefix, generator, name):
        source, build = self.hello(prefix, generator, name, native=True)

        def assembles(expected):
            output = self.build(build)
            self.assertEqual("Assembling Hello.app" in output, expected, output)

        def in_bundle(path):
            return os.path.join(build, "Hello.app/Contents", path)

        assembles(True)
        self.assertTrue(os.path.isfile(in_bundle("app/hellonative.dylib")))
        assembles(False)
        # The library is built again first.
        write(os.path.join(source, "native.c"), "int hello(void) { return 2; }\n")
        assembles(True)
        write(os.path.join(source, "lib/libhello.txt"), "a new library")
        assembles(True)
        self.assertEqual(read(in_bundle("app/libhello.txt")), "a new library")
        # A directory that gains an entry, and loses it again: the bundle
        # follows, and once made is left as it is.
        added = os.path.join(prefix, "lib/applauncher/sample-runtime/Contents/Home/added")
        write(added, "")
        assembles(True)
        self.assertTrue(os.path.exists(in_bundle("runtime/Contents/Home/added")))
        os.remove(added)
        assembles(True)
        self.assertFalse(os.path.exists(in_bundle("runtime/Contents/Home/added")))
        assembles(False)
        cmakelists = os.path.join(source, "CMakeLists.txt")
        write(cmakelists, read(cmakelists).replace("VERSION 2.1", "VERSION 2.2"))
        assembles(True)
        self.assertIn("<string>2.2</string>", read(in_bundle("Info.plist")))
        assembles(False)
        # An input that is gone fails the build with the script's line.
        os.remove(os.path.join(source, "hello.yar"))
        process = self.run_tool(CMAKE, "--build", build)
        self.assertNotEqual(process.returncode, 0)
        self.assertIn(f"assemble-bundle: no {source}/hello.yar\n", process.stdout + process.stderr)

    def test_refused_arguments_stop_the_configure_with_one_error(self):
        prefix = self.prefix(*ALL)
        os.makedirs(os.path.join(self.tmp, "runtime/Contents/Home/lib/libyln.dylib"))
        required = ("NAME Hello IDENTIFIER com.example.hello VERSION 1.0 CONFIG Hello.cfg"
                    " RUNTIME ${applauncher_SAMPLE_RUNTIME}")
        runtime = os.path.join(self.tmp, "runtime")
        tried = (f"neither {runtime}/Contents/Home/lib/libyln.dylib nor"
                 f" {runtime}/Contents/Home/lib/yln/libyln.dylib is a file")
        cases = [
            ("no NAME", required.replace("NAME Hello ", ""), "NAME is missing"),
            ("an empty NAME", required.replace("NAME Hello", 'NAME ""'), "NAME is missing"),
            ("no IDENTIFIER", required.replace("IDENTIFIER com.example.hello ", ""),
             "IDENTIFIER is missing"),
            ("no VERSION", required.replace("VERSION 1.0 ", ""), "VERSION is missing"),
            ("no CONFIG", required.replace("CONFIG Hello.cfg ", ""), "CONFIG is missing"),
            ("no RUNTIME", required.replace(" RUNTIME ${applauncher_SAMPLE_RUNTIME}", ""),
             "RUNTIME is missing"),
            ("a NAME with a slash", required.replace("NAME Hello", "NAME Hello/World"),
             'NAME "Hello/World" is not a file name'),
            ("the NAME ..", required.replace("NAME Hello", "NAME .."),
             'NAME ".." is not a file name'),
            ("a RUNTIME not in bundle form",
             required.replace("${applauncher_SAMPLE_RUNTIME}", runtime),
             f"RUNTIME {runtime} holds no runtime in bundle form: {tried}"),
            ("an unknown argument", required + " ENTITLEMENT more.plist",
             'unknown argument "ENTITLEMENT"'),
            ("a keyword without its value", required + " ICON", "ICON needs a value"),
            ("a key without its value",
             required + ' INFO_PLIST_KEYS LSUIElement:bool true NSMicrophoneUsageDescription',
             "INFO_PLIST_KEYS gives no value for NSMicrophoneUsageDescription"),
            ("an older macOS than the launcher's", required + " MINIMUM_MACOS 10.11",
             "MINIMUM_MACOS 10.11 is older than the launcher's oldest macOS, 10.12"),
        ]
        for index, (name, arguments, message) in enumerate(cases):
            with self.subTest(name):
                source = self.project(f"Refused{index}",
                                      f"applauncher_add_bundle(Hello {arguments})\n")
                _, process = self.configure(source, prefix)
                self.assertOneError(process, f"applauncher_add_bundle(Hello): {message}")

        # The function is defined for the whole project, the package's
        # variables only where it was found.
        call = f"applauncher_add_bundle(Hello {required})\n"
        source = self.project("Elsewhere", "add_subdirectory(found)\nadd_subdirectory(other)\n",
                              {"found/CMakeLists.txt": "find_package(applauncher REQUIRED)\n",
                               "other/CMakeLists.txt": call}, find="")
        _, process = self.configure(source, prefix)
        self.assertOneError(process, "applauncher_add_bundle(Hello): no applauncher package here:"
                                     " call find_package(applauncher) in this directory or one"
                                     " above it")

    def assertOneError(self, process, message):
        """The configure failed with one error, which holds message."""
        self.assertNotEqual(process.returncode, 0)
        self.assertEqual(process.stderr.count("CMake Error"), 1, process.stderr)
        self.assertIn(message, " ".join(process.stderr.split()))

    def test_the_package_without_the_launcher_or_the_sample_runtime(self):
        report = ('message(STATUS "found: [${applauncher_FOUND}] sample runtime: '
                  '[${applauncher_SAMPLE_RUNTIME}]")\n')
        kit = self.prefix("packaging")
        source = self.project("Quiet", report, find="find_package(applauncher CONFIG QUIET)")
        _, process = self.configure(source, kit)
        self.assertEqual((process.returncode, process.stderr), (0, ""))
        self.assertIn("-- found: [0] sample runtime: []\n", process.stdout)

        source = self.project("Required", report)
        _, process = self.configure(source, kit)
        self.assertOneError(process, f"the launcher {kit}/bin/applauncher is not installed:"
                                     " install the component launcher beside packaging")

        source = self.project("NoSample", report)
        _, process = self.configure(source, self.prefix("launcher", "packaging"))
        self.assertEqual((process.returncode, process.stderr), (0, ""))
        self.assertIn("-- found: [1] sample runtime: []\n", process.stdout)

    def test_the_example_project(self):
        prefix = self.prefix(*ALL)
        example = os.path.join(prefix, "share/applauncher/example")
        build = os.path.join(self.tmp, "build")
        shown_dir, args, shown = shown_run(README, "notarize")
        self.assertEqual(shown_dir, "<prefix>/share/applauncher/example")
        identity, profile = args[-3:-1]
        process = self.run_tool(CMAKE, "-S", example, "-B", build, "-G", GENERATOR,
                                f"-DCMAKE_MAKE_PROGRAM={MAKE_PROGRAM}",
                                f"-DCMAKE_PREFIX_PATH={prefix}", f"-DNOTARY_PROFILE={profile}",
                                f"-DAPPLAUNCHER_SIGN_IDENTITY={identity}")
        self.assertEqual(process.returncode, 0, process.stdout + process.stderr)
        self.assertIn("Assembling Hello.app", self.build(build))
        launcher = os.path.join(build, "Hello.app/Contents/MacOS/Hello")
        self.assertStartsFromRoot(launcher, [
            "-Dhello.greeting=Hello", f"-Dquorvane.app-path={launcher}", "-yar",
            f"{build}/Hello.app/Contents/app/hello.yar", "--verbose"])

        _, calls = self.sign(build, "Hello_sign")
        bundle = os.path.join(build, "Hello.app")
        self.assertEqual([call[-1] for call in calls[-3:]], [launcher, bundle, bundle])

        # What README shows the script would run, in the directory that holds
        # the example's build tree.
        process = self.run_tool(os.path.join(example, "notarize"), *args, cwd=self.tmp)
        self.assertEqual((process.returncode, process.stderr), (0, ""))
        self.assertEqual(process.stdout.splitlines(), shown)
        # Where the tools are missing, the target prints the same commands.
        if not shutil.which("xcrun"):
            notarized = self.sign(build, "Hello_notarize")[0].splitlines()
            printed = shown[1:]
            self.assertEqual(notarized[notarized.index(printed[0]):][:len(printed)], printed)


@unittest.skipUnless(LIPO, "the macOS kit is installed from a cross build")
class MacOSKitTest(PackageTestCase):
    def test_the_same_call_makes_a_universal_bundle_that_passes_the_check_and_is_signed(self):
        prefix = self.prefix(*ALL)
        _, build = self.hello(prefix)
        # The build runs check-info-plist, which passes the bundle.
        self.assertIn("Assembling Hello.app", self.build(build))
        bundle = os.path.join(build, "Hello.app")
        launcher = os.path.join(bundle, "Contents/MacOS/Hello")
        library = os.path.join(bundle, "Contents/runtime/Contents/Home/lib/libyln.dylib")
        for path in (launcher, library):
            process = self.run_tool(LIPO, "-archs", path)
            self.assertEqual((process.returncode, sorted(process.stdout.split())),
                             (0, ["arm64", "x86_64"]), path)

        _, calls = self.sign(build, "Hello_sign")
        entitlements = os.path.join(prefix, "share/applauncher/Entitlements.plist")
        self.assertEqual([call[-1] for call in calls], [library, launcher, bundle, bundle])
        self.assertNotIn("--entitlements", calls[0])
        self.assertEqual(calls[1][calls[1].index("--entitlements") + 1], entitlements)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
