#!/usr/bin/env python3
"""End-to-end tests of the Windows program under wine64.

Every case runs the real lazarix.exe in one fresh Wine prefix, kept alive by
a persistent wineserver for the whole suite. The program's Win32 calls are
read from a relay trace narrowed to the calls it makes; the fixture programs
record what was started, when, and with which command line.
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

PATHS = {}  # filled from the command line: wine, lazarix and the fixtures

HELP_TEXT = "\n".join([
    "mandatory: -p <process id>",
    "mandatory: -x <exe path>",
    "optional: -a <exe argument>",
    "optional: -c <cmd line>",
    "optional: -t <timeout> (in ms)",
    "optional: -f (force termination)",
    "optional: -d (disable touch)",
])
TERMINATION_EXIT_CODE = 0x4D524554

# Wine's COM reads classes from the machine's part of the registry only, so
# the component is registered there, and only for the cases that need it.
TOUCH_LOCK_KEY = (r"HKLM\Software\Classes\CLSID"
                  r"\{3650A1B0-34D4-11D6-8B3C-00485412653F}")
RELAY_INCLUDE = ";".join([
    "user32.MessageBoxW", "kernel32.OpenProcess", "kernel32.TerminateProcess",
    "kernel32.WaitForSingleObject", "kernel32.CloseHandle",
    "shell32.ShellExecuteExW", "ole32.CoCreateInstance",
    "combase.CoCreateInstance", "kernel32.OutputDebugStringW",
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
    it), so its main thread is the thread of the first line. Calls made by
    the program itself have their return address inside its image.
    """

    def __init__(self, text, program_range):
        self.calls = []  # every call on the main thread, in order
        lines = text.splitlines()
        self.main_tid = lines[0].split(":", 1)[0] if lines else None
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
        for line in f.read().splitlines():
            stamp, pid, text = line.split("\t", 2)
            entries.append((int(stamp), int(pid), text))
    return entries


class WineSession:
    """One prefix and its persistent wineserver for the whole suite."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="lazarix-wine-")
        wine = PATHS["wine"]
        server = os.path.join(os.path.dirname(wine), "wineserver")
        self.wineserver = server if os.path.exists(server) else (
            shutil.which("wineserver") or "wineserver")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEDEBUG")}
        self.env.update({
            "WINEPREFIX": os.path.join(self.root, "prefix"),
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEDEBUG": "-all",
        })
        self.background = []
        os.makedirs(self.env["WINEPREFIX"])
        try:
            subprocess.run([self.wineserver, "-p"], env=self.env, check=True,
                           timeout=WINE_TIMEOUT)
            self.wine("wineboot", "--init")
            self.reg("add", r"HKCU\Software\Wine\Debug", "/v",
                     "RelayInclude", "/t", "REG_SZ", "/d", RELAY_INCLUDE, "/f")
        except BaseException:
            self.close()
            raise

    def close(self):
        for process in self.background:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=WINE_TIMEOUT)
        subprocess.run([self.wineserver, "-k"], env=self.env,
                       timeout=WINE_TIMEOUT)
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

    def start(self, *args, env=None):
        """Starts a Windows program in the background."""
        process = subprocess.Popen([PATHS["wine"], *args], env=env or self.env,
                                   stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.background.append(process)
        return process


SESSION = None


def setUpModule():
    global SESSION
    SESSION = WineSession()


def tearDownModule():
    if SESSION is not None:
        SESSION.close()


class WineCase(unittest.TestCase):
    """Per-case folder, fixture logs and helpers to run the program."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=SESSION.root)
        self.record = os.path.join(self.dir, "record.txt")
        self.touch_log = os.path.join(self.dir, "touch.txt")
        self.env = dict(SESSION.env)
        self.env["LAZARIX_RECORD"] = windows_path(self.record)
        self.env["LAZARIX_TOUCH_LOG"] = windows_path(self.touch_log)
        self.recorder = windows_path(PATHS["recorder"])

    def run_lazarix(self, command_line, during_wait=None):
        """Runs lazarix.exe with `command_line` under a relay trace.

        Wine joins its arguments with single spaces, so a command line made of
        space-separated words without quotes or tabs arrives exactly. When
        `during_wait` is given, it is called once the program has begun its
        first wait.
        """
        words = command_line.split(" ") if command_line else []
        env = dict(self.env, WINEDEBUG="-all,+relay")
        trace_path = os.path.join(self.dir, "relay.txt")
        with open(trace_path, "wb") as trace_file:
            process = subprocess.Popen(
                [PATHS["wine"], PATHS["lazarix"], *words], env=env,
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
        return Trace(text, image_range(PATHS["lazarix"]))

    def start_sleeper(self, milliseconds, release_file=None):
        """Starts a sleeper and returns (its Wine process, its Windows pid).

        With `release_file` it also ends as soon as that file exists.
        """
        pid_file = os.path.join(self.dir, f"sleeper{len(SESSION.background)}")
        extra = [windows_path(release_file)] if release_file else []
        process = SESSION.start(PATHS["sleeper"], str(milliseconds),
                                windows_path(pid_file), *extra, env=self.env)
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

    def release_during_wait(self):
        """A sleeper that ends only once the program waits for it."""
        release = os.path.join(self.dir, "release")
        _, pid = self.start_sleeper(-1, release)
        return pid, lambda: open(release, "w").close()

    def opened_handle(self, trace, pid):
        opens = trace.by_program("OpenProcess")
        self.assertEqual(len(opens), 1, trace.program_calls)
        self.assertEqual(opens[0].arg_words(),
                         # SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION |
                         # PROCESS_TERMINATE, not inherited.
                         ["00101001", "00000000", f"{pid:08x}"])
        return opens[0]


class MessageBoxTest(WineCase):

    def assert_only_box(self, command_line, exit_code, box):
        """The run shows exactly `box` (owner, text, caption, style), makes
        no other call and ends with `exit_code`."""
        code, trace = self.run_lazarix(command_line)
        self.assertEqual(code, exit_code)
        self.assertEqual(trace.message_boxes(), [box])
        self.assertEqual(
            [c.function for c in trace.program_calls], ["MessageBoxW"])

    def test_help_box(self):
        for command_line in ["/?", "-?", "-h", "-H", "/h",
                             f"-p 5 -x {self.recorder} -h",
                             "-c attrib -h file -p 5 -x a.exe"]:
            with self.subTest(command_line=command_line):
                self.assert_only_box(command_line, 0,
                                     (0, HELP_TEXT, "Lazarix help", 0))
        self.assertEqual(read_log(self.record), [])

    def test_error_box_for_missing_options(self):
        cases = [
            ("", "Missing -p <process id>"),
            ("-help", "Missing -p <process id>"),
            (f"-x {self.recorder}", "Missing -p <process id>"),
            ("-p 5", "Missing -x <executable>"),
        ]
        for command_line, message in cases:
            with self.subTest(command_line=command_line):
                self.assert_only_box(command_line, 1,
                                     (0, message, "Lazarix", 0x10))
        self.assertEqual(read_log(self.record), [])


class RelaunchTest(WineCase):

    def test_waits_for_process_then_launches_with_argument_text(self):
        pid, release = self.release_during_wait()
        # A "/" does not end a value found through "-".
        arguments = "/autostart second,word key=value /flag"
        code, trace = self.run_lazarix(
            f"-p {pid} -t 30000 -x {self.recorder} -a {arguments}", release)
        self.assertEqual(code, 0)
        opened = self.opened_handle(trace, pid)
        handle = f"{opened.result:08x}"
        waits = trace.by_program("WaitForSingleObject")
        self.assertEqual([(w.arg_words(), w.result) for w in waits],
                         [([handle, "00007530"], 0)])
        self.assertEqual(trace.by_program("TerminateProcess"), [])
        closes = trace.by_program("CloseHandle")
        self.assertEqual([c.arg_words() for c in closes], [[handle]])
        self.assertEqual(trace.by_program("CoCreateInstance"), [])
        self.assertEqual(trace.message_boxes(), [])
        self.assert_launched(trace, arguments)

    def test_forced_termination_gives_the_exit_code(self):
        report = os.path.join(self.dir, "watcher.txt")
        watcher = SESSION.start(PATHS["watcher"], windows_path(report),
                                windows_path(PATHS["sleeper"]), "-1",
                                env=self.env)
        pid = int(self.wait_for_log(report, 1)[0][2].split()[1])

        code, trace = self.run_lazarix(
            f"-p {pid} -t 300 -f -x {self.recorder}")
        self.assertEqual(code, 0)
        handle = f"{self.opened_handle(trace, pid).result:08x}"
        waits = trace.by_program("WaitForSingleObject")
        # The shutdown wait times out; after the termination the same handle
        # is waited for until the process is gone.
        self.assertEqual([(w.arg_words(), w.result) for w in waits],
                         [([handle, "0000012c"], 0x102),
                          ([handle, "00001388"], 0)])
        terminations = trace.by_program("TerminateProcess")
        self.assertEqual([t.arg_words() for t in terminations],
                         [[handle, f"{TERMINATION_EXIT_CODE:08x}"]])
        closes = [c for c in trace.by_program("CloseHandle")
                  if c.arg_words() == [handle]]
        self.assertEqual(len(closes), 1)
        self.assertLess(trace.index(terminations[0]), trace.index(waits[1]))
        self.assertLess(trace.index(waits[1]), trace.index(closes[0]))
        self.assertEqual(trace.message_boxes(), [])
        self.assert_launched(trace, "")

        self.assertEqual(watcher.wait(timeout=WINE_TIMEOUT), 0)
        self.assertEqual(self.wait_for_log(report, 2)[1][2],
                         f"exit {TERMINATION_EXIT_CODE:08X}")

    def test_timed_out_wait_without_force_reports_and_launches_nothing(self):
        # No -t: the default time-out of 2000 ms runs out.
        sleeper, pid = self.start_sleeper(-1)
        code, trace = self.run_lazarix(f"-p {pid} -x {self.recorder}")
        self.assertEqual(code, 1)
        handle = f"{self.opened_handle(trace, pid).result:08x}"
        self.assertEqual(
            [(w.arg_words(), w.result)
             for w in trace.by_program("WaitForSingleObject")],
            [([handle, "000007d0"], 0x102)])
        self.assertEqual(trace.by_program("TerminateProcess"), [])
        self.assertEqual(trace.by_program("ShellExecuteExW"), [])
        self.assertEqual(trace.message_boxes(), [
            (0, "Process shutdown failed or timed out", "Lazarix", 0x10)])
        # The handle is closed before the box comes up.
        close = trace.by_program("CloseHandle")[0]
        self.assertLess(trace.index(close),
                        trace.index(trace.by_program("MessageBoxW")[0]))
        self.assertIsNone(sleeper.poll(), "the process must be left running")
        self.assertEqual(read_log(self.record), [])
        sleeper.kill()
        sleeper.wait(timeout=WINE_TIMEOUT)

    def test_process_that_cannot_be_opened_means_immediate_launch(self):
        for pid_text in ["0", "abc"]:
            with self.subTest(pid=pid_text):
                if os.path.exists(self.record):
                    os.remove(self.record)
                code, trace = self.run_lazarix(
                    f"-p {pid_text} -x {self.recorder} -a now")
                self.assertEqual(code, 0)
                opened = self.opened_handle(trace, 0)
                self.assertEqual(opened.result, 0)
                self.assertEqual(trace.by_program("WaitForSingleObject"), [])
                self.assertEqual(trace.by_program("CloseHandle"), [])
                self.assert_launched(trace, "now")

    def test_command_line_runs_to_its_end_before_the_launch(self):
        sleeper = windows_path(PATHS["sleeper"])
        command = f"{self.recorder} command-stage && {sleeper} 800"
        code, trace = self.run_lazarix(
            f"-p 0 -c {command} -x {self.recorder} -a final")
        self.assertEqual(code, 0)
        launches = trace.by_program("ShellExecuteExW")
        self.assertEqual(len(launches), 2)
        interpreter_wait = [w for w in trace.by_program("WaitForSingleObject")
                            if w.arg_words()[1] == "ffffffff"]
        self.assertEqual(len(interpreter_wait), 1)
        self.assertLess(trace.index(launches[0]),
                        trace.index(interpreter_wait[0]))
        self.assertLess(trace.index(interpreter_wait[0]),
                        trace.index(launches[1]))

        entries = self.wait_for_log(self.record, 2)
        self.assertEqual(len(entries), 2, entries)
        # cmd.exe keeps the space before "&&".
        self.assertEqual(entries[0][2].rstrip(),
                         f"{self.recorder} command-stage")
        self.assertEqual(entries[1][2], f'"{self.recorder}" final')
        # The launch waited for the whole command, sleeper included.
        self.assertGreaterEqual(entries[1][0] - entries[0][0], 8_000_000)


class TouchLockTest(WineCase):
    """Cases with the stand-in touch-lock component registered."""

    @classmethod
    def setUpClass(cls):
        server = TOUCH_LOCK_KEY + r"\InprocServer32"
        SESSION.reg("add", server, "/ve", "/d",
                    windows_path(PATHS["touchlock"]), "/f")
        SESSION.reg("add", server, "/v", "ThreadingModel", "/d", "Both", "/f")

    @classmethod
    def tearDownClass(cls):
        SESSION.reg("delete", TOUCH_LOCK_KEY, "/f")

    def component_order(self, trace):
        """Positions of DisableTouch and EnableTouch in the main thread."""
        events = trace.component_events()
        names = [name for _, name in events]
        self.assertEqual(names.count("DisableTouch"), 1, names)
        self.assertEqual(names.count("EnableTouch"), 1, names)
        self.assertEqual(names[-1], "Destroy", names)
        position = {name: i for i, name in events}
        return position["DisableTouch"], position["EnableTouch"]

    def test_touch_disabled_for_the_wait_and_enabled_before_launch(self):
        pid, release = self.release_during_wait()
        code, trace = self.run_lazarix(
            f"-p {pid} -d -t 30000 -x {self.recorder}", release)
        self.assertEqual(code, 0)
        self.assertEqual(len(trace.by_program("CoCreateInstance")), 1)
        disable, enable = self.component_order(trace)
        handle = f"{self.opened_handle(trace, pid).result:08x}"
        waits = trace.by_program("WaitForSingleObject")
        self.assertEqual(len(waits), 1, trace.calls)
        wait = waits[0]
        close = [c for c in trace.by_program("CloseHandle")
                 if c.arg_words() == [handle]][0]
        launch = trace.by_program("ShellExecuteExW")[0]
        self.assertEqual(wait.result, 0)
        self.assertLess(disable, trace.index(wait))
        self.assertLess(trace.index(close), enable)
        self.assertLess(enable, trace.index(launch))

        started = self.assert_launched(trace, "")[0]
        touch = {text: stamp for stamp, _, text in read_log(self.touch_log)}
        self.assertLess(touch["EnableTouch"], started)

    def test_touch_enabled_after_termination_and_before_error_box(self):
        sleeper, pid = self.start_sleeper(-1)
        code, trace = self.run_lazarix(f"-p {pid} -d -t 100 -x {self.recorder}")
        self.assertEqual(code, 1)
        _, enable = self.component_order(trace)
        self.assertLess(enable, trace.index(trace.by_program("MessageBoxW")[0]))

        code, trace = self.run_lazarix(
            f"-p {pid} -d -f -t 100 -x {self.recorder}")
        self.assertEqual(code, 0)
        _, enable = self.component_order(trace)
        terminate = trace.by_program("TerminateProcess")[0]
        close = trace.by_program("CloseHandle")[0]
        self.assertLess(trace.index(terminate), trace.index(close))
        self.assertLess(trace.index(close), enable)
        self.assertLess(enable,
                        trace.index(trace.by_program("ShellExecuteExW")[0]))
        # Wine's own process does not pass the code on; the watcher case
        # checks it. Here it is enough that the process is gone.
        sleeper.wait(timeout=WINE_TIMEOUT)


class SelfRestartTest(WineCase):

    def test_application_restarts_itself_exactly_once(self):
        marker = f"marker-{os.getpid()}"
        code = SESSION.wine(PATHS["restarter"],
                            windows_path(PATHS["lazarix"]), marker,
                            env=self.env)
        self.assertEqual(code, 0)
        entries = self.wait_for_log(self.record, 2)
        # Anything more would follow right behind the relaunch.
        time.sleep(1)
        entries = read_log(self.record)
        self.assertEqual(len(entries), 2, entries)
        first, fresh = entries
        self.assertTrue(first[2].endswith(marker), first)
        self.assertEqual(
            fresh[2],
            f'"{windows_path(PATHS["restarter"])}" relaunched {marker}')
        self.assertNotEqual(first[1], fresh[1])


def main():
    parser = argparse.ArgumentParser()
    for name in ["wine", "lazarix", "recorder", "sleeper", "watcher",
                 "restarter", "touchlock"]:
        parser.add_argument(f"--{name}", required=True)
    options, rest = parser.parse_known_args()
    PATHS.update(vars(options))
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
