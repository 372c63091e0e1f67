#!/usr/bin/env python3
"""The Wine session of the Windows end-to-end suite, and what its cases share.

A session is one fresh prefix, with HOME and the temporary folder (where the
wineserver keeps its socket) inside the same temporary root, so a run leaves
nothing behind in the user's home or in /tmp. `start` makes it and records
its root in the session file; every case then runs in its own process in that
session; `stop` ends its wineserver and removes the root. x64 programs run
under wine64, x86 programs under the 32-bit loader in a 32-bit prefix.

The program's Win32 calls are read from a relay trace narrowed to the calls it
makes; the fixture programs record what was started, when, and with which
command line.

  wine_session.py --wine W --arch x64|x86 --session FILE [--lazarix ...] start
  wine_session.py ... stop
  <cases>.py ... [Class.test_name ...]   runs cases in the started session
  <cases>.py --list                      prints the cases, one a line
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

# The suites share one finder of the processes a case started.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
from case_processes import is_wine_helper, marked_processes  # noqa: E402

PATHS = {}  # filled from the command line: wine, lazarix and the fixtures
ARCH = {"name": None}  # "x64" or "x86", from the command line

# The 32-bit kernel32 forwards these to kernelbase, where the relay sees
# them; calls from kernel32 itself are never relayed, so none shows twice.
RELAY_FUNCTIONS = ["OpenProcess", "TerminateProcess", "WaitForSingleObject",
                   "CloseHandle", "OutputDebugStringW", "GetProcessTimes"]
RELAY_INCLUDE = ";".join([
    "user32.MessageBoxW", "shell32.ShellExecuteExW", "ole32.CoCreateInstance",
    "combase.CoCreateInstance", "ole32.CoInitializeEx",
    "combase.CoInitializeEx",
    *[f"{module}.{name}" for name in RELAY_FUNCTIONS
      for module in ("kernel32", "kernelbase")],
])

# Generous: a wine process start takes well under a second once the
# prefix is up, but a loaded machine can be slow.
WINE_TIMEOUT = 120
RECORD_TIMEOUT = 30


def windows_path(path):
    """The Windows name of a host path through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def image_range(path):
    """The address range a PE image occupies at its preferred base."""
    with open(path, "rb") as f:
        data = f.read(4096)
    header = struct.unpack_from("<I", data, 0x3C)[0]
    optional = header + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic == 0x20B:
        base = struct.unpack_from("<Q", data, optional + 24)[0]
    else:
        base = struct.unpack_from("<I", data, optional + 28)[0]
    size = struct.unpack_from("<I", data, optional + 56)[0]
    return base, base + size


class Call:
    """One relayed call, its arguments and (once it returned) its result."""

    def __init__(self, tid, function, args, caller):
        self.tid = tid
        self.function = function
        self.args = args
        self.caller = caller
        self.result = None

    def arg_words(self):
        return [a.strip() for a in self.args.split(",")]

    def __repr__(self):
        return f"{self.function}({self.args}) -> {self.result}"


RELAY_LINE = re.compile(
    r"^([0-9a-f]{4}):(Call|Ret)\s+\w+\.(\w+)\((.*)\)"
    r"(?: retval=([0-9a-f]+))? ret=([0-9a-f]+)$")


class Trace:
    """The relay trace of one program run, reduced to the program's thread.

    The program is the first process of the trace (its children start after
    it), so its main thread is the thread of the first line unless
    `main_tid` names it. Calls made by the program itself have their return
    address inside its image.
    """

    def __init__(self, text, program_range, main_tid=None):
        self.calls = []  # every call on the main thread, in order
        lines = text.splitlines()
        self.main_tid = main_tid or (lines[0].split(":", 1)[0] if lines
                                     else None)
        open_calls = {}
        for line in lines:
            match = RELAY_LINE.match(line)
            if not match or match.group(1) != self.main_tid:
                continue
            _, kind, function, args, retval, caller = match.groups()
            if kind == "Call":
                call = Call(match.group(1), function, args, int(caller, 16))
                self.calls.append(call)
                open_calls.setdefault(function, []).append(call)
            elif open_calls.get(function):
                open_calls[function].pop().result = int(retval, 16)
        low, high = program_range
        self.program_calls = [c for c in self.calls if low <= c.caller < high]

    def by_program(self, function):
        return [c for c in self.program_calls if c.function == function]

    def index(self, call):
        return self.calls.index(call)

    def component_events(self):
        """The touch-lock fixture's announcements, with their positions."""
        events = []
        for i, call in enumerate(self.calls):
            if call.function == "OutputDebugStringW":
                found = re.search(r'L"touchlock: (\w+)"', call.args)
                if found:
                    events.append((i, found.group(1)))
        return events

    def message_boxes(self):
        boxes = []
        for call in self.by_program("MessageBoxW"):
            found = re.match(r'^([0-9a-f]+),[0-9a-f]+ L"(.*)",[0-9a-f]+ '
                             r'L"(.*)",([0-9a-f]+)$', call.args, re.S)
            assert found, call.args
            owner, text, caption, style = found.groups()
            boxes.append((int(owner, 16), unescape(text), unescape(caption),
                          int(style, 16)))
        return boxes


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t", "r": "\r"}.get(
        m.group(1), m.group(1)), text)


def read_log(path):
    """Lines of a fixture log as (time in 100 ns, process id, text)."""
    if not os.path.exists(path):
        return []
    entries = []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # A line still being written is not read yet.
    for line in text[:text.rfind("\n") + 1].splitlines():
        stamp, pid, rest = line.split("\t", 2)
        entries.append((int(stamp), int(pid), rest))
    return entries


class WineSession:
    """One prefix and its persistent wineserver, shared by the cases."""

    def __init__(self, root):
        self.root = root
        wine = PATHS["wine"]
        server = os.path.join(os.path.dirname(wine), "wineserver")
        self.wineserver = server if os.path.exists(server) else (
            shutil.which("wineserver") or "wineserver")
        hidden = ("DISPLAY", "WAYLAND_DISPLAY", "WINEDEBUG", "WINEARCH",
                  "WINELOADER", "WINESERVER", "XDG_CONFIG_HOME",
                  "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR")
        self.env = {k: v for k, v in os.environ.items() if k not in hidden}
        self.env.update({
            "HOME": os.path.join(root, "home"),
            "TMPDIR": os.path.join(root, "tmp"),
            "WINEPREFIX": os.path.join(root, "prefix"),
            # No desktop menus or file associations, no Mono or Gecko.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "WINEDEBUG": "-all",
        })
        if ARCH["name"] == "x86":
            self.env["WINEARCH"] = "win32"
        self.background = []

    @classmethod
    def start(cls, session_file):
        """Makes a fresh session and records its root in `session_file`."""
        cls.stop(session_file)
        session = cls(tempfile.mkdtemp(prefix="lazarix-wine-"))
        try:
            for folder in ("home", "tmp", "prefix"):
                os.makedirs(os.path.join(session.root, folder))
            # The server lingers a while after its last client, and ends by
            # itself should the stop step never come. It must not hold the
            # caller's output open: ctest waits for that to close.
            subprocess.run([session.wineserver, "-p300"], env=session.env,
                           stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True,
                           timeout=WINE_TIMEOUT)
            session.wine("wineboot", "--init")
            session.reg("add", r"HKCU\Software\Wine\Debug", "/v",
                        "RelayInclude", "/t", "REG_SZ", "/d", RELAY_INCLUDE,
                        "/f")
        except BaseException:
            session.close()
            raise
        with open(session_file, "w", encoding="utf-8") as f:
            f.write(session.root)

    @classmethod
    def attach(cls, session_file):
        with open(session_file, encoding="utf-8") as f:
            return cls(f.read().strip())

    @classmethod
    def stop(cls, session_file):
        """Ends the recorded session, if any, and removes all it made."""
        if not os.path.exists(session_file):
            return
        session = cls.attach(session_file)
        if os.path.isdir(session.root):
            session.close()
        os.remove(session_file)

    def end_background(self):
        for process in self.background:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=WINE_TIMEOUT)
        self.background = []

    def close(self):
        self.end_background()
        subprocess.run([self.wineserver, "-k"], env=self.env,
                       stderr=subprocess.DEVNULL, timeout=WINE_TIMEOUT)
        subprocess.run([self.wineserver, "-w"], env=self.env,
                       stderr=subprocess.DEVNULL, timeout=WINE_TIMEOUT)
        shutil.rmtree(self.root, ignore_errors=True)

    def wine(self, *args, env=None, stderr=subprocess.DEVNULL):
        """Runs one Windows program to its end; returns its exit code."""
        return subprocess.run([PATHS["wine"], *args], env=env or self.env,
                              stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=stderr,
                              timeout=WINE_TIMEOUT).returncode

    def reg(self, *args):
        code = self.wine("reg", *args)
        if code != 0:
            raise RuntimeError(f"reg {' '.join(args)} failed: {code}")

    def start_program(self, *args, env=None):
        """Starts a Windows program in the background."""
        process = subprocess.Popen([PATHS["wine"], *args], env=env or self.env,
                                   stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.background.append(process)
        return process


SESSION = None


class WineCase(unittest.TestCase):
    """Per-case folder, fixture logs and helpers to run the program."""

    session = None  # the started session, set before any case runs

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.session.root)
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.record = os.path.join(self.dir, "record.txt")
        self.touch_log = os.path.join(self.dir, "touch.txt")
        self.env = dict(self.session.env)
        self.env["LAZARIX_RECORD"] = windows_path(self.record)
        self.env["LAZARIX_TOUCH_LOG"] = windows_path(self.touch_log)
        self.recorder = windows_path(PATHS["recorder"])

    def forget_launches(self):
        """Clears the recorder's log, for the next subtest of a case."""
        if os.path.exists(self.record):
            os.remove(self.record)

    def run_lazarix(self, command_line, during_wait=None, program=None,
                    env=None):
        """Runs lazarix.exe with `command_line` under a relay trace.

        Wine joins its arguments with single spaces, so a command line made of
        space-separated words without quotes or tabs arrives exactly. When
        `during_wait` is given, it is called once the program has begun its
        first wait. `program` names a copy of lazarix.exe to run instead, and
        `env` replaces the case's environment.
        """
        words = command_line.split(" ") if command_line else []
        env = dict(env or self.env, WINEDEBUG="-all,+relay")
        trace_path = os.path.join(self.dir, "relay.txt")
        with open(trace_path, "wb") as trace_file:
            process = subprocess.Popen(
                [PATHS["wine"], program or PATHS["lazarix"], *words], env=env,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=trace_file)
        try:
            if during_wait is not None:
                deadline = time.monotonic() + RECORD_TIMEOUT
                while not self.read_trace(trace_path).by_program(
                        "WaitForSingleObject"):
                    self.assertIsNone(process.poll(), "ended before a wait")
                    self.assertLess(time.monotonic(), deadline, "no wait")
                    time.sleep(0.05)
                during_wait()
            code = process.wait(timeout=WINE_TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return code, self.read_trace(trace_path)

    @staticmethod
    def read_trace(path):
        with open(path, "rb") as trace:
            text = trace.read().decode("utf-8", "replace")
        # Read while Wine writes: a line still being written is left out.
        return Trace(text[:text.rfind("\n") + 1],
                     image_range(PATHS["lazarix"]))

    def start_sleeper(self, milliseconds, release_file=None, guarded=False):
        """Starts a sleeper and returns (its Wine process, its Windows pid).

        With `release_file` it also ends as soon as that file exists. A
        guarded sleeper lets others only wait for it and query it; `guarded`
        may also name the sleeper's other guards ("wait-only",
        "wait-terminate").
        """
        pid_file = os.path.join(self.dir,
                                f"sleeper{len(self.session.background)}")
        extra = [windows_path(release_file)] if release_file else []
        if isinstance(guarded, str):
            mode = [guarded]
        else:
            mode = ["guarded"] if guarded else []
        process = self.session.start_program(
            PATHS["sleeper"], *mode, str(milliseconds), windows_path(pid_file),
            *extra, env=self.env)
        deadline = time.monotonic() + RECORD_TIMEOUT
        while not os.path.exists(pid_file):
            self.assertLess(time.monotonic(), deadline, "sleeper never ran")
            self.assertIsNone(process.poll(), "sleeper ended early")
            time.sleep(0.05)
        with open(pid_file) as f:
            return process, int(f.read())

    def wait_for_log(self, path, count):
        """The log once it holds `count` lines (fails after a long wait)."""
        deadline = time.monotonic() + RECORD_TIMEOUT
        while True:
            entries = read_log(path)
            if len(entries) >= count:
                return entries
            self.assertLess(time.monotonic(), deadline,
                            f"{path} holds {entries}, expected {count} lines")
            time.sleep(0.05)

    def wait_for_case_processes_to_end(self):
        """Returns once no process carries this case's record in its
        environment: everything the case started, and whatever those
        launched, has ended, so nothing can add to the record any more.
        Wine passes a program's environment on to the Unix process of each
        one it starts. Wine's desktop and console host are left out:
        started on demand, they get the environment of the program that
        needed them and may stay a while, but they start nothing."""
        deadline = time.monotonic() + WINE_TIMEOUT
        while True:
            running = marked_processes("LAZARIX_RECORD",
                                       self.env["LAZARIX_RECORD"],
                                       is_wine_helper)
            if not running:
                return
            self.assertLess(time.monotonic(), deadline,
                            f"processes {running} still running")
            time.sleep(0.05)

    def assert_launched(self, trace, arguments):
        """The recorder was launched once, with exactly `arguments`."""
        launches = trace.by_program("ShellExecuteExW")
        self.assertEqual(len(launches), 1, trace.program_calls)
        self.assertNotEqual(launches[0].result, 0)
        entries = self.wait_for_log(self.record, 1)
        self.assertEqual(len(entries), 1, entries)
        expected = f'"{self.recorder}"' + (f" {arguments}" if arguments else "")
        self.assertEqual(entries[0][2], expected)
        return entries[0]

    def release_during_wait(self, guarded=False):
        """A sleeper that ends only once the program waits for it. Each has
        a release file of its own: one left behind would end the next at
        once."""
        release = os.path.join(self.dir,
                               f"release{len(self.session.background)}")
        _, pid = self.start_sleeper(-1, release, guarded)
        return pid, lambda: open(release, "w").close()

    def opened_handle(self, trace, pid):
        opens = trace.by_program("OpenProcess")
        self.assertEqual(len(opens), 1, trace.program_calls)
        self.assertEqual(opens[0].arg_words(),
                         # SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION |
                         # PROCESS_TERMINATE, not inherited.
                         ["00101001", "00000000", f"{pid:08x}"])
        return opens[0]



PROGRAMS = ["lazarix", "recorder", "sleeper", "watcher", "restarter",
            "runner", "caller", "touchlock", "shell", "words", "closable",
            "console_parent", "console_app", "ready_parent", "header_client_c",
            "header_client_cxx", "broken_stderr"]


def main():
    """Starts or stops the session, lists the calling script's cases, or runs
    the cases named on the command line in the started session."""
    global SESSION
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--wine")
    parser.add_argument("--arch", choices=["x64", "x86"])
    parser.add_argument("--session")
    for name in PROGRAMS:
        parser.add_argument(f"--{name}")
    options, rest = parser.parse_known_args()
    if options.list:
        suite = unittest.defaultTestLoader.loadTestsFromModule(
            sys.modules["__main__"])
        for group in suite:
            for case in group:
                print(case.id().split(".", 1)[1])
        return
    for name in ["wine", "arch", "session"]:
        if getattr(options, name) is None:
            parser.error(f"--{name} is required")
    PATHS.update({k: v for k, v in vars(options).items()
                  if k in ["wine", *PROGRAMS]})
    ARCH["name"] = options.arch
    if rest in (["start"], ["stop"]):
        getattr(WineSession, rest[0])(options.session)
        return
    SESSION = WineSession.attach(options.session)
    WineCase.session = SESSION
    try:
        program = unittest.main(module="__main__", argv=[sys.argv[0], *rest],
                                verbosity=2, exit=False)
    finally:
        SESSION.end_background()
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
