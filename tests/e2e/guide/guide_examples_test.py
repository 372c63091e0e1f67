#!/usr/bin/env python3
"""Runs the examples of a documentation page as written.

Each example is taken from the page given (the code block after its
"<!-- example: NAME -->" line), built where it needs building, and run as a
real application in a folder whose name holds a space. It logs
"started <pid> with [arg] [arg] ..." to restart-demo.log in its working
directory and restarts itself once through Lazarix; the fresh instance must
log the same arguments. A run where Lazarix is missing, fails, or does not
answer must restart nothing: the application goes on and reports it. The
example of the single-letter grammar must also refuse, with its helper, an
argument that this grammar cannot pass. An example that names its
executable in DEMO_EXECUTABLE gets a path with a typo there: Lazarix refuses
it before it holds anything, and the application reports it and goes on.

The examples that use a client library get it as the page installs it: the
wheel, built from clients/python, into a fresh virtual environment with pip
--no-index; the npm tarball, built from clients/node around PROGRAM, with
npm install --offline; lazarix.h from clients/c of the source tree.

  guide_examples_test.py --doc PAGE --lazarix PROGRAM [--cc CC] [--node NODE]
                         [--npm NPM] [--cxx MINGW_CXX --wine WINE64]
                         [unittest names]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

# The suites share one finder of the processes a case started.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
from case_processes import is_wine_helper, marked_processes  # noqa: E402

PATHS = {}  # filled from the command line
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))

# Arguments every example must hand over unchanged.
ARGS = ["two words", "-v", "it's", 'say "hi"', "/h", "", "$HOME *", "grüße"]
# Text that the single-letter grammar cannot pass, and its helper must
# refuse; the long options pass it like any other word.
REFUSED = [["ok", "a -b"], ["x /F y"]]
LONG_OPTION_ARGS = ARGS + ["a -b", "x /F y", "run /c now", "--", "-p"]
# Only Windows has these rules to get right: a backslash before a quote and
# at the end of a word.
WINDOWS_ARGS = ["C:\\dir\\", 'a\\"b\\\\']

RUN_TIMEOUT = 60
# Stand-ins for a lazarix that fails, and for one that never answers (it
# outlives the examples' wait for the armed signal, 5 s, and then ends).
BROKEN_LAZARIX = {
    "fails": "#!/bin/sh\necho 'lazarix stand-in: failing' >&2\nexit 3\n",
    "does not answer": "#!/bin/sh\nexec sleep 8\n",
}
RESTART_TIMEOUT = 30
LOG = "restart-demo.log"
STARTED = re.compile(r"^started (\d+) with(.*)$")


def example(name):
    """The code block that follows "<!-- example: NAME -->" on the page."""
    with open(PATHS["doc"], encoding="utf-8") as f:
        page = f.read()
    found = re.search(r"^<!-- example: " + re.escape(name) +
                      r" -->\n```\w*\n(.*?)^```$", page, re.M | re.S)
    if not found:
        raise AssertionError(f"no example {name} in {PATHS['doc']}")
    return found.group(1)


def logged_args(args):
    return "".join(f" [{arg}]" for arg in args)


def read_log(folder):
    path = os.path.join(folder, LOG)
    if not os.path.exists(path):
        return []
    # The Windows runtime starts a UTF-8 file with a byte order mark.
    with open(path, encoding="utf-8-sig") as f:
        text = f.read()
    # A line still being written is not read yet.
    return text[:text.rfind("\n") + 1].splitlines()


def client_package(folder, kind, *programs):
    """The wheel or the npm tarball, built from the source tree into
    `folder` as the packages are (packaging/client_packages.py)."""
    built = subprocess.run(
        [sys.executable, os.path.join(SOURCE, "packaging",
                                      "client_packages.py"),
         kind, SOURCE, "0.0.0", folder, *programs],
        env=dict(os.environ, SOURCE_DATE_EPOCH="315532800"),
        capture_output=True, text=True, check=True, timeout=RUN_TIMEOUT)
    return built.stdout.strip()


def path_without_lazarix(path, folder):
    """`path` with no lazarix in it: each of its folders that holds one is
    replaced by a folder, made under `folder`, of links to its other
    programs, so that a Lazarix installed on the machine is never found."""
    entries = []
    for number, entry in enumerate(path.split(os.pathsep)):
        if not entry or not os.path.lexists(os.path.join(entry, "lazarix")):
            entries.append(entry)
            continue
        mirror = os.path.join(folder, f"path{number}")
        os.makedirs(mirror)
        for name in os.listdir(entry):
            if name != "lazarix":
                os.symlink(os.path.join(entry, name),
                           os.path.join(mirror, name))
        entries.append(mirror)
    return os.pathsep.join(entries)


class ExampleCase(unittest.TestCase):
    """A temporary folder with "my app" (the program) and "work dir" (its
    working directory, where the log is written)."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="lazarix guide ")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.app_dir = os.path.join(self.root, "my app")
        self.work_dir = os.path.join(self.root, "work dir")
        os.makedirs(self.app_dir)
        os.makedirs(self.work_dir)

    def marked(self, env):
        """`env` with the mark that every process of this case's runs
        carries, and hands on to what it starts."""
        return dict(env, GUIDE_CASE=self.root)

    def wait_for_lines(self, count):
        """The log once it has `count` whole lines and every process of the
        case's runs has ended, so a restart too many would show (or at the
        deadline)."""
        deadline = time.monotonic() + RESTART_TIMEOUT
        while len(read_log(self.work_dir)) < count or marked_processes(
                "GUIDE_CASE", self.root, is_wine_helper):
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        return read_log(self.work_dir)

    def check_restarted(self, args, lines):
        self.assertEqual(len(lines), 2, lines)
        first, second = (STARTED.match(line) for line in lines)
        self.assertTrue(first and second, lines)
        self.assertNotEqual(first.group(1), second.group(1))
        self.assertEqual(first.group(2), logged_args(args))
        self.assertEqual(second.group(2), logged_args(args))


class LinuxExamples(ExampleCase):
    """The C, Python, Node.js and shell examples with the Linux program,
    found in PATH as the examples expect."""

    def setUp(self):
        super().setUp()
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DEMO_RESTARTED", "LAZARIX_READY_FD")}
        # The examples find lazarix in PATH: only the one each case puts
        # there, whatever is installed on the machine.
        self.system_path = path_without_lazarix(
            self.env.get("PATH", os.defpath), self.root)
        self.use_lazarix(os.path.abspath(PATHS["lazarix"]))

    def use_lazarix(self, program=None, script=None):
        """Puts in PATH a folder holding `program` as lazarix, or a script
        with the text `script`, or no lazarix at all."""
        bin_dir = tempfile.mkdtemp(prefix="bin", dir=self.root)
        lazarix = os.path.join(bin_dir, "lazarix")
        if program:
            os.symlink(program, lazarix)
        elif script:
            with open(lazarix, "w", encoding="utf-8") as f:
                f.write(script)
            os.chmod(lazarix, 0o755)
        self.env["PATH"] = bin_dir + os.pathsep + self.system_path

    def write(self, name, executable=False):
        path = os.path.join(self.app_dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(example(name))
        if executable:
            os.chmod(path, 0o755)
        return path

    def run_app(self, command, args):
        # Lazarix and the new instance share the pipe of standard error, so
        # this returns once all three are done with it.
        return subprocess.run([*command, *args], cwd=self.work_dir,
                              env=self.marked(self.env),
                              stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True,
                              timeout=RUN_TIMEOUT)

    def check_not_restarted(self, command, args, result, message):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(message, result.stderr)
        # Nothing was started: the log is complete once the run is.
        lines = self.wait_for_lines(1)
        self.assertEqual(len(lines), 1, lines)
        self.assertEqual(STARTED.match(lines[0]).group(2), logged_args(args))
        os.remove(os.path.join(self.work_dir, LOG))

    def check_example(self, command, typo=True, lazarix_found=True,
                      broken="cannot restart: lazarix did not take over",
                      says_why=False):
        """The restart with every word; with `typo`, a typo in the
        executable's path (with `says_why`, Lazarix's reason in the
        application's own report); with `lazarix_found` (Lazarix looked for in
        PATH), a Lazarix missing, failing or never answering, each reported
        with `broken` (with "cannot restart: " when missing)."""
        result = self.run_app(command, LONG_OPTION_ARGS)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.check_restarted(LONG_OPTION_ARGS,
                             self.wait_for_lines(2))
        os.remove(os.path.join(self.work_dir, LOG))

        if typo:
            with self.subTest(executable="typo"):
                self.check_typo(command, says_why)
        if not lazarix_found:
            return
        # The application goes on and reports it when Lazarix is missing,
        # fails or never answers.
        self.use_lazarix()
        with self.subTest(lazarix="missing"):
            self.check_not_restarted(command, ["x"],
                                     self.run_app(command, ["x"]),
                                     "cannot restart: ")
        for name, script in BROKEN_LAZARIX.items():
            self.use_lazarix(script=script)
            with self.subTest(lazarix=name):
                self.check_not_restarted(command, ["x"],
                                         self.run_app(command, ["x"]),
                                         broken)

    def check_typo(self, command, says_why):
        """A typo in the path of the executable the example names
        (DEMO_EXECUTABLE): Lazarix refuses it before it holds anything, and
        the application says why and goes on to its own exit code."""
        typo = os.path.join(self.app_dir, "restart_dmeo")
        self.env["DEMO_EXECUTABLE"] = typo
        try:
            result = self.run_app(command, ["x"])
        finally:
            del self.env["DEMO_EXECUTABLE"]
        self.check_not_restarted(command, ["x"], result, "cannot restart: ")
        reason = f'"{typo}": not found'
        self.assertIn("lazarix: " + reason, result.stderr)
        if says_why:
            report = next(line for line in result.stderr.splitlines()
                          if line.startswith("cannot restart: "))
            self.assertIn(reason, report)

    def test_c(self):
        source = self.write("restart_demo.c")
        program = os.path.join(self.app_dir, "restart_demo")
        subprocess.run([PATHS["cc"], "-std=c11", "-O2", "-Wall", "-Wextra",
                        "-Wpedantic", "-Werror", source, "-o", program],
                       check=True, timeout=RUN_TIMEOUT)
        self.check_example([program])

    def test_c_package(self):
        """The one-call example, with lazarix.h of the source tree. It
        always restarts its own executable: no typo to make."""
        sources = [self.write("restart_demo_package.c"),
                   self.write("lazarix_impl.c")]
        program = os.path.join(self.app_dir, "restart_demo_package")
        subprocess.run([PATHS["cc"], "-std=c11", "-O2", "-Wall", "-Wextra",
                        "-Wpedantic", "-Werror", "-I",
                        os.path.join(SOURCE, "clients", "c"), *sources,
                        "-o", program], check=True, timeout=RUN_TIMEOUT)
        self.check_example([program], typo=False, broken="cannot restart: ")

    def test_python(self):
        self.check_example([sys.executable, self.write("restart_demo.py")])

    def test_python_module(self):
        """Run as "python3 -m package", with an interpreter option: the new
        instance is started the same way, so the package is imported again
        (a package's __init__ runs only for -m) and -X utf8 is kept."""
        package = os.path.join(self.app_dir, "demo_package")
        os.makedirs(package)
        with open(os.path.join(package, "__main__.py"), "w",
                  encoding="utf-8") as f:
            f.write(example("restart_demo.py"))
        marker = os.path.join(self.root, "imported")
        with open(os.path.join(package, "__init__.py"), "w",
                  encoding="utf-8") as f:
            f.write("import sys\n"
                    f"with open({marker!r}, 'a') as f:\n"
                    "    print(sys.flags.utf8_mode, file=f)\n")
        self.env["PYTHONPATH"] = self.app_dir
        result = self.run_app(
            [sys.executable, "-X", "utf8", "-m", "demo_package"], ARGS)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.check_restarted(ARGS, self.wait_for_lines(2))
        with open(marker, encoding="utf-8") as f:
            self.assertEqual(f.read().split(), ["1", "1"])

    def test_python_package(self):
        """The one-call example, with the wheel installed into a fresh
        virtual environment, offline."""
        wheel = client_package(self.root, "wheel")
        venv = os.path.join(self.root, "venv")
        subprocess.run([sys.executable, "-m", "venv", venv], check=True,
                       timeout=RUN_TIMEOUT)
        python = os.path.join(venv, "bin", "python")
        subprocess.run([python, "-m", "pip", "install", "--no-index",
                        "--no-cache-dir", "--disable-pip-version-check",
                        "--quiet", wheel], check=True, timeout=RUN_TIMEOUT)
        self.check_example([python, self.write("restart_demo_package.py")],
                           broken="cannot restart: ", says_why=True)

    def test_node(self):
        self.check_example([PATHS["node"], self.write("restart_demo.js")])

    def test_node_package(self):
        """The one-call example, with the npm tarball (carrying the program
        under test) installed offline beside it; the package's own program
        is always found, so no other Lazarix is tried."""
        tarball = client_package(self.root, "npm",
                                 "linux-x64=" + os.path.abspath(
                                     PATHS["lazarix"]))
        with open(os.path.join(self.app_dir, "package.json"), "w",
                  encoding="utf-8") as f:
            f.write('{"name": "demo", "version": "1.0.0", "private": true}\n')
        node_bin = os.path.join(self.root, "node bin")
        os.makedirs(node_bin)
        os.symlink(PATHS["node"], os.path.join(node_bin, "node"))
        subprocess.run([PATHS["npm"], "install", "--offline", "--no-audit",
                        "--no-fund", "--quiet", "--cache",
                        os.path.join(self.root, "npm cache"), tarball],
                       cwd=self.app_dir, check=True, timeout=RUN_TIMEOUT,
                       env={"PATH": node_bin, "HOME": self.root})
        self.check_example([PATHS["node"],
                            self.write("restart_demo_package.js")],
                           lazarix_found=False, says_why=True)

    def test_shell(self):
        self.check_example([self.write("restart_demo.sh", executable=True)])


def windows_path(path):
    """The Windows name of a host path through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WinePrefix:
    """A fresh Wine prefix, home and temporary folder for a test class, under
    the `wine` program given; `prepare` runs once the prefix is up."""

    @classmethod
    def start_wine(cls, prepare):
        cls.wine_root = tempfile.mkdtemp(prefix="lazarix-guide-wine-")
        wine = PATHS["wine"]
        server = os.path.join(os.path.dirname(wine), "wineserver")
        cls.wineserver = server if os.path.exists(server) else (
            shutil.which("wineserver") or "wineserver")
        cls.env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEDEBUG",
                                "DEMO_RESTARTED")}
        cls.env.update({
            "HOME": os.path.join(cls.wine_root, "home"),
            # The wineserver's socket folder, which would stay in /tmp.
            "TMPDIR": os.path.join(cls.wine_root, "tmp"),
            "WINEPREFIX": os.path.join(cls.wine_root, "prefix"),
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "WINEDEBUG": "-all",
        })
        for folder in ("HOME", "TMPDIR", "WINEPREFIX"):
            os.makedirs(cls.env[folder])
        try:
            subprocess.run([cls.wineserver, "-p"], env=cls.env, check=True,
                           timeout=RUN_TIMEOUT)
            subprocess.run([wine, "wineboot", "--init"], env=cls.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True, timeout=300)
            prepare()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        subprocess.run([cls.wineserver, "-k"], env=cls.env,
                       timeout=RUN_TIMEOUT)
        shutil.rmtree(cls.wine_root, ignore_errors=True)


class WindowsExample(WinePrefix, ExampleCase):
    """The C++ example, built with mingw-w64, with lazarix.exe next to it,
    under wine64 in a prefix and home of its own."""

    EXAMPLE = "restart_demo.cpp"
    # Other files of the page built with it, and the header's folder.
    SOURCES = ()
    INCLUDE = ()
    ARGS = LONG_OPTION_ARGS + WINDOWS_ARGS
    # The example names its executable in DEMO_EXECUTABLE.
    TYPO = True
    # What it logs when Lazarix is missing, and when it fails or never
    # answers.
    MISSING = "cannot restart: cannot start "
    BROKEN = "cannot restart: lazarix did not take over"

    @classmethod
    def setUpClass(cls):
        cls.start_wine(cls.build_example)

    @classmethod
    def build_example(cls):
        cls.program = os.path.join(cls.wine_root, "restart_demo.exe")
        sources = []
        for name in (cls.EXAMPLE, *cls.SOURCES):
            sources.append(os.path.join(cls.wine_root, name))
            with open(sources[-1], "w", encoding="utf-8") as f:
                f.write(example(name))
        includes = [f"-I{folder}" for folder in cls.INCLUDE]
        # The options of the build line the example's first lines give: a
        # program built as the page says must start where no compiler is.
        line = re.search(r"^//\s+x86_64-w64-mingw32-g\+\+ (.*)\n//\s+(.*)$",
                         example(cls.EXAMPLE), re.MULTILINE)
        options = [word for word in f"{line[1]} {line[2]}".split()
                   if word.startswith("-") and word != "-o"]
        subprocess.run([PATHS["cxx"], *options, "-Wall", "-Wextra", "-Werror",
                        *includes, *sources, "-o", cls.program],
                       check=True, timeout=RUN_TIMEOUT)
        # Window programs in lazarix.exe's place: one that fails, and one
        # that never turns input-idle (it outlives the example's wait, 5 s).
        cls.broken = {}
        for name, body in (("fails", "return 3;"),
                           ("does not answer", "Sleep(8000); return 0;")):
            source = os.path.join(cls.wine_root, "stand_in.cpp")
            with open(source, "w", encoding="utf-8") as f:
                f.write("#include <windows.h>\n"
                        "int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, "
                        "int) { " + body + " }\n")
            cls.broken[name] = os.path.join(cls.wine_root,
                                            f"{len(cls.broken)}.exe")
            subprocess.run([PATHS["cxx"], "-municode", "-mwindows", "-static",
                            source, "-o", cls.broken[name]],
                           check=True, timeout=RUN_TIMEOUT)

    def run_app(self, args, lazarix=None, env=None):
        """Runs the example with `lazarix` (by default the real one) as
        lazarix.exe beside it, or with none when `lazarix` is False."""
        lazarix_exe = os.path.join(self.app_dir, "lazarix.exe")
        if os.path.exists(lazarix_exe):
            os.remove(lazarix_exe)
        if lazarix is not False:
            shutil.copy(lazarix or PATHS["lazarix"], lazarix_exe)
        shutil.copy(self.program, self.app_dir)
        program = os.path.join(self.app_dir, "restart_demo.exe")
        return subprocess.run([PATHS["wine"], windows_path(program), *args],
                              cwd=self.work_dir,
                              env=self.marked(dict(self.env, **(env or {}))),
                              stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL,
                              timeout=RUN_TIMEOUT).returncode

    def test_restarts_with_the_same_arguments(self):
        self.assertEqual(self.run_app(self.ARGS), 0)
        self.check_restarted(self.ARGS, self.wait_for_lines(2))

    def check_not_restarted(self, args, message, lazarix=None, env=None):
        log = os.path.join(self.work_dir, LOG)
        if os.path.exists(log):
            os.remove(log)
        self.assertEqual(self.run_app(args, lazarix, env), 1)
        # The example has ended; a restart would log a start of its own.
        lines = self.wait_for_lines(2)
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual(STARTED.match(lines[0]).group(2), logged_args(args))
        self.assertTrue(lines[1].startswith(message), lines)

    def test_goes_on_when_lazarix_does_not_take_over(self):
        with self.subTest(lazarix="missing"):
            self.check_not_restarted(["x"], self.MISSING, lazarix=False)
        for name, program in self.broken.items():
            with self.subTest(lazarix=name):
                self.check_not_restarted(["x"], self.BROKEN, lazarix=program)

    def test_goes_on_after_a_typo_in_the_executable(self):
        """Lazarix refuses a missing executable before it turns input-idle,
        and ends with exit code 127; the example logs it and goes on."""
        if not self.TYPO:
            self.skipTest("the example always restarts its own executable")
        typo = windows_path(os.path.join(self.app_dir, "restart_dmeo.exe"))
        self.check_not_restarted(
            ["x"], "cannot restart: lazarix did not take over (exit code 127)",
            env={"DEMO_EXECUTABLE": typo})


class WindowsPackageExample(WindowsExample):
    """The one-call C++ example, built with lazarix.h of the source tree."""

    EXAMPLE = "restart_demo_package.cpp"
    SOURCES = ("lazarix_impl.cpp",)
    INCLUDE = (os.path.join(SOURCE, "clients", "c"),)
    TYPO = False
    MISSING = BROKEN = "cannot restart: "



class WindowsCompatibleExample(WindowsExample):
    """The C++ example of the single-letter grammar: the same checks, and its
    helper refuses what the grammar cannot pass."""

    EXAMPLE = "restart_demo_compatible.cpp"
    ARGS = ARGS + WINDOWS_ARGS
    TYPO = False

    def test_refuses_what_lazarix_cannot_pass(self):
        for args in REFUSED:
            with self.subTest(args=args):
                refused = next(arg for arg in args if arg != "ok")
                self.check_not_restarted(
                    args, f'cannot restart: Lazarix cannot pass "{refused}"')

def main():
    parser = argparse.ArgumentParser()
    for option in ("doc", "lazarix", "cc", "node", "npm", "cxx", "wine"):
        parser.add_argument("--" + option)
    options, rest = parser.parse_known_args()
    PATHS.update({k: v for k, v in vars(options).items() if v})
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
