#!/usr/bin/env python3
"""End-to-end tests of what the long options check before the caller is let
go, with the Linux program against real processes: an executable that
cannot start is refused before "ready" (the target untouched, nothing
started), one that --before puts in place is started, --keep-going, the
environment the successor gets, the messages that point at the mistake,
--explain's facts, the log's order against the ready line, and the system
log for a failure after the hand-over that standard error would lose.

Shares the fixtures and helpers of lazarix_e2e.py and armed_e2e.py. The
system log case needs root and unshare (a mount namespace of its own, where
a socket of the test's stands in for /dev/log); the order case needs strace.
"""

import os
import re
import select
import shutil
import subprocess
import sys
import unittest

import lazarix_e2e as e2e
from armed_e2e import HANDED_FD, READY, read_to_end, readable_fd
from lazarix_e2e import LAZARIX, RECORDER, WRAPPER, Case, ended_pid

STAMP = re.compile(r"^\d{4}-\d\d-\d\dT[\d:.]+Z \d+ ")

# Runs in a mount namespace of its own: /dev becomes an empty tmpfs with a
# datagram socket of this script's on /dev/log, the program's standard error
# is the null device (opened before), a pipe read to its end, or one whose
# reader has gone, and whatever reaches the system log is printed once the
# program has exited (records are sent before it exits, so nothing can come
# later), after its exit code and how many seconds it ran. The first
# argument holds the standard error's kind ("null", "pipe" or "gone"), and
# "+ready" for a ready descriptor that the caller reads, "+full" for a
# queue that is full before the program starts (nothing is read from it).
SYSLOG_SCENARIO = r"""
import os, socket, subprocess, sys, time
null = os.open("/dev/null", os.O_WRONLY)
subprocess.run(["mount", "-t", "tmpfs", "none", "/dev"], check=True)
log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
log.bind("/dev/log")
mode = sys.argv[1]
if "+full" in mode:
    filler = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    filler.connect("/dev/log")
    filler.setblocking(False)
    try:
        while True:
            filler.send(b"x")
    except BlockingIOError:
        pass
env = dict(os.environ)
fds = ()
if "+ready" in mode:
    read_end, write_end = os.pipe()
    env["LAZARIX_READY_FD"] = str(write_end)
    fds = (write_end, )
if mode.startswith("gone"):
    # A pipe whose reader has gone: every write to it fails.
    gone_read_end, stderr = os.pipe()
    os.close(gone_read_end)
else:
    stderr = null if mode.startswith("null") else subprocess.PIPE
start = time.monotonic()
run = subprocess.Popen(sys.argv[2:], stdin=null, stdout=null, stderr=stderr,
                       env=env, pass_fds=fds)
if fds:
    os.close(fds[0])
    while os.read(read_end, 4096):
        pass
run.communicate(timeout=10)
seconds = time.monotonic() - start
received = []
if "+full" not in mode:
    log.setblocking(False)
    while True:
        try:
            received.append(log.recv(65536).hex())
        except BlockingIOError:
            break
print(run.returncode, int(seconds), *received)
"""


class CheckCase(Case):
    def live_target(self):
        sleeper, pid = self.start_sleeper("never")
        return sleeper, pid

    def run_with_ready(self, *args, env=None):
        """Runs the program with a ready pipe; returns the result and what
        the caller read from the pipe until end-of-file."""
        read_end = readable_fd(HANDED_FD)
        try:
            process = subprocess.Popen(
                [*WRAPPER, LAZARIX, *args], cwd=self.dir.name,
                env=dict(env or self.env, **{READY: str(HANDED_FD)}),
                pass_fds=(HANDED_FD, ), stdout=subprocess.PIPE,
                stderr=subprocess.PIPE)
        finally:
            os.close(HANDED_FD)
        try:
            signal = read_to_end(read_end)
        finally:
            os.close(read_end)
        out, err = process.communicate(timeout=e2e.RUN_LIMIT_S)
        return process.returncode, out, err, signal


@e2e.needs_live_target
@unittest.skipIf(WRAPPER, "exec failures are not seen under a wrapper")
class RefusalTests(CheckCase):
    def test_an_executable_that_cannot_start_is_refused_before_ready(self):
        os.mkdir(self.path("folder"))
        os.mkdir(self.path("empty"))
        shutil.copy(RECORDER, self.path("no-x"))
        os.chmod(self.path("no-x"), 0o644)
        # A bare name searched in a PATH of the test's own.
        env = dict(self.env, PATH=self.path("empty"))
        sleeper, pid = self.live_target()
        table = [
            (self.path("missing"), 127, b"\": not found"),
            ("not-in-path", 127, b"\": not found"),
            (self.path("no-x"), 126, b"\": permission denied"),
            (self.path("folder"), 126, b"\": permission denied"),
        ]
        for executable, code, reason in table:
            with self.subTest(executable=executable):
                # Any wait would last until the run's limit: the refusal
                # comes before the wait, or the case fails.
                returncode, out, err, signal = self.run_with_ready(
                    "--pid", pid, "--timeout", "infinite", "--force", "--",
                    executable, env=env)
                self.assertEqual(returncode, code, err)
                # No "ready": the line that tells why, then end-of-file.
                self.assertEqual(signal, err)
                self.assertIn(executable.encode() + reason, err)
                self.assertTrue(err.endswith(
                    b"; process " + pid.encode() +
                    b" was left alone and nothing was started\n"), err)
                self.assertIsNone(sleeper.poll(), "the target was touched")
        self.assert_not_launched()
        self.assertIsNone(sleeper.poll(), "the target was touched")


@unittest.skipIf(WRAPPER, "exec failures are not seen under a wrapper")
class BeforeTests(CheckCase):
    def test_an_executable_the_command_puts_in_place_is_started(self):
        returncode, out, err, signal = self.run_with_ready(
            "--pid", ended_pid(), "--before", f"cp {RECORDER} ./app", "--",
            "./app", "new")
        self.assertEqual((returncode, err, signal), (0, b"", b"ready\n"))
        self.assertEqual(self.wait_for_record().args, [b"new"])

    def test_keep_going_starts_the_executable_after_a_failing_command(self):
        table = [
            ([], 2, b"lazarix: the --before command failed with exit code 3; "
                    b"nothing was started\n", 0),
            (["--keep-going"], 0,
             b"lazarix: the --before command failed with exit code 3; the "
             b"executable is started anyway\n", 1),
        ]
        for extra, code, message, started in table:
            with self.subTest(extra=extra):
                self.forget_records()
                result = self.lazarix("--pid", ended_pid(), "--before",
                                      "exit 3", *extra, "--", RECORDER)
                self.assertEqual((result.returncode, result.stderr),
                                 (code, message))
                if started:
                    self.wait_for_record()
                else:
                    self.assert_not_launched()

    def test_a_failure_after_the_command_is_still_told(self):
        # Checked after the command, which may put it in place: still
        # missing, it is reported, after "ready".
        returncode, out, err, signal = self.run_with_ready(
            "--pid", ended_pid(), "--before", "true", "--", "./missing")
        self.assertEqual((returncode, signal), (127, b"ready\n"))
        self.assertEqual(err, b"lazarix: \"./missing\": not found\n")
        self.assert_not_launched()


class EnvironmentTests(CheckCase):
    def test_the_successor_keeps_the_log_and_loses_the_ready_descriptor(self):
        log = self.path("log")
        report = self.path("env")
        returncode, out, err, signal = self.run_with_ready(
            "--pid", ended_pid(), "--", "/bin/sh", "-c",
            f"env > {report}~ && mv {report}~ {report}",
            env=dict(self.env, LAZARIX_LOG=log))
        self.assertEqual((returncode, err, signal), (0, b"", b"ready\n"))
        self.wait_for_launched_to_end()
        with open(report, "rb") as f:
            environment = b"\n" + f.read()
        self.assertIn(b"\nLAZARIX_LOG=" + log.encode() + b"\n", environment)
        self.assertNotIn(READY.encode(), environment)


class MessageTests(CheckCase):
    def test_messages_point_at_the_mistake(self):
        gone = ended_pid()
        windows = "C:\\Program Files\\App\\app.exe"
        table = [
            (["--pid", "--", "app"], 125,
             b"lazarix: option '--pid' requires a process identifier\n"
             b"Try 'lazarix --help'.\n"),
            (["--pid", gone, "--timeout", "--", "app"], 125,
             b"lazarix: option '--timeout' requires a duration\n"
             b"Try 'lazarix --help'.\n"),
            (["--pid", gone, "--timeout", "2sec", "--", "app"], 125,
             b"lazarix: invalid duration \"2sec\" for '--timeout' (a whole "
             b"number with ms, s or m, as in 500ms, 3s or 1m, or infinite)\n"
             b"Try 'lazarix --help'.\n"),
            # Shown as written: single backslashes, only the quote escaped.
            (["--pid", gone, "--", windows], 127,
             b"lazarix: \"C:\\Program Files\\App\\app.exe\": not found; "
             b"process " + gone.encode() +
             b" was left alone and nothing was started\n"),
            (["--pid", gone, "--", "say \"hi\"\n"], 127,
             b"lazarix: \"say \\\"hi\\\"\\u000A\": not found; process " +
             gone.encode() + b" was left alone and nothing was started\n"),
        ]
        for args, code, message in table:
            with self.subTest(args=args):
                result = self.lazarix(*args)
                self.assertEqual((result.returncode, result.stderr),
                                 (code, message))
        self.assert_not_launched()

    def test_no_value_splits_a_line_of_the_log(self):
        # Lines read as common readers split them: str.splitlines breaks at
        # U+0085, U+2028 and U+2029 as well as at line feeds.
        log = self.path("log")
        names = ["new\nline", "next\u0085line", "line\u2028sep",
                 "para\u2029sep", "cr\rhere"]
        for name in names:
            path = self.path(name)
            self.lazarix("--pid", ended_pid(), "--", path,
                         env=dict(self.env, LAZARIX_LOG=log))
            self.lazarix("-p", ended_pid(), "-x", path,
                         env=dict(self.env, LAZARIX_LOG=log))
        with open(log, encoding="utf-8") as f:
            lines = f.read().splitlines()
        # Request, check and refusal; request, open, shell and launch.
        self.assertEqual(len(lines), 7 * len(names), lines)
        for line in lines:
            self.assertRegex(line, STAMP)
        shell = [line for line in lines if re.search(r"Z \d+ shell: ", line)]
        self.assertEqual(len(shell), len(names), lines)
        self.assertIn("shell: cannot launch \"" +
                      self.path("new") + "\\u000Aline\": ", shell[0])


@e2e.needs_live_target
class ExplainTests(CheckCase):
    def explained(self, *args, env=None):
        result = self.lazarix("--explain", *args, env=env)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        return result.stdout.decode()

    def test_explain_tells_the_facts_a_run_meets_and_runs_nothing(self):
        sleeper, pid = self.live_target()
        os.mkdir(self.path("bin"))
        shutil.copy(RECORDER, self.path("bin/app"))
        env = dict(self.env, PATH=self.path("bin"))
        table = [
            (["--pid", pid, "--", "app"],
             f"process now: {pid} is running\n",
             f"executable now: \"app\" found at \"{self.path('bin')}/app\", "
             "can be started\n"),
            (["--pid", ended_pid(), "--", "./missing"],
             " is not running, or cannot be opened; a run counts it as "
             "ended and starts at once\n",
             "executable now: \"./missing\" not found; a run stops here, "
             "before letting the caller go (exit 127)\n"),
            (["--pid", pid, "--before", "make", "--", "./missing"],
             f"process now: {pid} is running\n",
             "executable now: \"./missing\" not found; checked again after "
             "the --before command, which may put it in place\n"),
        ]
        for args, process_line, executable_line in table:
            with self.subTest(args=args):
                text = self.explained(*args, env=env)
                self.assertIn(process_line, text)
                self.assertIn(executable_line, text)
        self.assert_not_launched()
        self.assertIsNone(sleeper.poll(), "the target was touched")


@e2e.needs_live_target
@unittest.skipIf(WRAPPER, "runs the program under strace")
class LogOrderTests(CheckCase):
    def test_the_open_is_logged_before_ready(self):
        self.assertIsNotNone(shutil.which("strace"), "needs strace")
        sleeper, pid = self.live_target()
        log = self.path("log")
        read_end = readable_fd(HANDED_FD)
        try:
            tracer = subprocess.Popen(
                ["strace", "-o", self.path("trace"), "-e", "trace=write",
                 "-s", "256", LAZARIX, "--pid", pid, "--timeout", "0", "--",
                 RECORDER], cwd=self.dir.name,
                env=dict(self.env, LAZARIX_LOG=log,
                         **{READY: str(HANDED_FD)}),
                pass_fds=(HANDED_FD, ), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
        finally:
            os.close(HANDED_FD)
        try:
            self.assertEqual(read_to_end(read_end), b"ready\n")
        finally:
            os.close(read_end)
        tracer.wait(timeout=e2e.RUN_LIMIT_S)
        with open(self.path("trace")) as f:
            writes = [line for line in f if "write(" in line]
        opened = [i for i, w in enumerate(writes)
                  if f"process {pid}: opened" in w]
        ready = [i for i, w in enumerate(writes) if "\"ready\\n\"" in w]
        self.assertEqual((len(opened), len(ready)), (1, 1), writes)
        self.assertLess(opened[0], ready[0], writes)


@unittest.skipIf(WRAPPER, "exec failures are not seen under a wrapper")
class ErrorLineTests(CheckCase):
    # A refusal of a 120,000-byte path: its line is far longer than a pipe
    # holds.
    HUGE = "./" + "a" * 119998

    def start_with_pipe(self):
        read_end = readable_fd(HANDED_FD)
        try:
            process = subprocess.Popen(
                [*WRAPPER, LAZARIX, "--pid", ended_pid(), "--", self.HUGE],
                cwd=self.dir.name, env=dict(self.env, **{READY: str(HANDED_FD)}),
                pass_fds=(HANDED_FD, ), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
        finally:
            os.close(HANDED_FD)
        self.addCleanup(os.close, read_end)
        return process, read_end

    def assert_whole_line(self, line):
        self.assertLessEqual(len(line), select.PIPE_BUF)
        self.assertTrue(line.startswith(b'lazarix: "./aaa'), line[:40])
        self.assertTrue(line.endswith(b"...\n"), line[-40:])
        self.assertEqual(line.count(b"\n"), 1)

    def test_a_reader_that_does_not_read_never_holds_the_program(self):
        process, read_end = self.start_with_pipe()
        # Nothing is read until the program has ended.
        self.assertEqual(process.wait(timeout=e2e.RUN_LIMIT_S), 127)
        self.assert_whole_line(read_to_end(read_end))

    def test_a_non_blocking_reader_gets_the_line_whole_in_one_read(self):
        process, read_end = self.start_with_pipe()
        os.set_blocking(read_end, False)
        select.select([read_end], [], [], e2e.RUN_LIMIT_S)
        self.assert_whole_line(os.read(read_end, 1 << 20))
        self.assertEqual(process.wait(timeout=e2e.RUN_LIMIT_S), 127)


class SystemLogTests(CheckCase):
    def setUp(self):
        super().setUp()
        self.assertEqual(os.geteuid(), 0, "needs root to mount")
        self.assertIsNotNone(shutil.which("unshare"), "needs unshare")
        reason = e2e.private_mounts_unavailable()
        if reason:
            self.skipTest(reason)

    def scenario(self, mode, *args):
        result = subprocess.run(
            ["unshare", "--mount", "--propagation", "private",
             sys.executable, "-c", SYSLOG_SCENARIO, mode, LAZARIX, *args],
            cwd=self.dir.name, env=self.env, capture_output=True,
            timeout=e2e.RUN_LIMIT_S)
        self.assertEqual(result.returncode, 0, result.stderr)
        code, seconds, *received = result.stdout.split()
        self.seconds = int(seconds)
        return int(code), [bytes.fromhex(r.decode()) for r in received]

    def test_a_failure_that_reaches_nobody_else_reaches_the_log(self):
        late = ["--pid", ended_pid(), "--before", "true", "--", "./missing"]
        early = ["--pid", ended_pid(), "--", "./missing"]
        # After the hand-over, or before it with no ready descriptor (the
        # detached `setsid lazarix ... >/dev/null 2>&1 &`), with standard
        # error on /dev/null or on a pipe whose reader has gone: one record,
        # facility user, severity error, ident "lazarix".
        for mode in ("null", "gone"):
            for args in (late, early):
                with self.subTest(mode=mode, args=args):
                    code, received = self.scenario(mode, *args)
                    self.assertEqual(code, 127)
                    self.assertEqual(len(received), 1, received)
                    self.assertRegex(
                        received[0],
                        rb"^<11>.*lazarix\[\d+\]: \"\./missing\": not "
                        rb"found($|; process \d+ was left alone)")
        # A standard error that takes the line, or a caller that reads the
        # refusal on its ready descriptor: nothing in the system log.
        for mode, args in (("pipe", late), ("null+ready", early)):
            with self.subTest(mode=mode, args=args):
                code, received = self.scenario(mode, *args)
                self.assertEqual((code, received), (127, []))

    def test_a_full_queue_never_holds_the_program(self):
        # syslog(3) would wait for room in the queue for good.
        table = [
            (["--pid", ended_pid(), "--before", "true", "--", "./missing"],
             127),
            (["--pid", ended_pid(), "--before", "false", "--keep-going", "--",
              RECORDER], 0),
        ]
        for args, expected in table:
            with self.subTest(args=args):
                code, received = self.scenario("null+full", *args)
                self.assertEqual(code, expected)
                self.assertLess(self.seconds, 5)
        self.wait_for_record()


if __name__ == "__main__":
    e2e.main()
