#!/usr/bin/env python3
"""End-to-end tests of the armed hand-over on Linux, with real processes.

A caller learns that the program holds its process: the line "ready" on the
descriptor named in LAZARIX_READY_FD, then end-of-file on every descriptor
it handed down, and end-of-file alone when the program failed first. A
stranger on the caller's identifier is never touched, whenever it came; a
live process is held by number where pidfds are refused; the namespace's
first process is never signalled; -c in a background job does not stop.

Shares the fixtures, the runner and its environment switches with
lazarix_e2e.py. Cases that need root, unshare or strace fail where one is
missing: they are the proof that a stranger is never touched.
"""

import fcntl
import json
import os
import pty
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import lazarix_e2e as e2e
from lazarix_e2e import LAZARIX, RECORDER
from pid_namespace_scenario import traced_env

SUCCESSOR = os.path.join(e2e.FIXTURES, "successor")
NO_PIDFD = os.path.join(e2e.FIXTURES, "no_pidfd")
SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "stranger_scenario.py")
SHUTDOWN_FAILED = b"Lazarix: Process shutdown failed or timed out\n"
TRIES = 5  # each stranger's case, run again: it must hold every time
READY = "LAZARIX_READY_FD"
# The number a caller's descriptor gets: one nothing else uses.
HANDED_FD = 57
HOLD_BACK_US = 300000  # how long strace holds back the first pidfd_open


def pidfd_targets(pid):
    """The processes that `pid`'s open pidfds name."""
    named = []
    for fd in os.listdir(f"/proc/{pid}/fdinfo"):
        try:
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                for line in f:
                    if line.startswith("Pid:"):
                        named.append(int(line.split()[1]))
        except FileNotFoundError:  # closed meanwhile
            pass
    return named


def readable_fd(fd):
    """A pipe whose write end has the number `fd` (inheritable)."""
    read_end, write_end = os.pipe()
    if write_end != fd:
        os.dup2(write_end, fd)
        os.close(write_end)
    return read_end


def read_line(fd, seconds=e2e.RUN_LIMIT_S):
    """One line, or what came before the end of file or the deadline."""
    line = b""
    deadline = time.monotonic() + seconds
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [],
                                    max(0, deadline - time.monotonic()))
        chunk = os.read(fd, 1) if ready else b""
        if not chunk:
            break
        line += chunk
    return line


def read_to_end(fd):
    data = b""
    while chunk := os.read(fd, 4096):
        data += chunk
    return data


def begun(pid):
    """True once the program runs its own code: main ignores SIGPIPE
    first thing."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigIgn:"):
                    return int(line.split()[1], 16) & (
                        1 << (signal.SIGPIPE - 1)) != 0
    except OSError:
        pass
    return False


class ArmedCase(e2e.Case):
    def require(self, *tools):
        for tool in tools:
            self.assertIsNotNone(shutil.which(tool), f"needs {tool}")

    def held_back(self, *args, env, pass_fds=()):
        """The program under strace, its first pidfd_open held back; the
        trace goes to the file "trace"."""
        self.require("strace")
        process = subprocess.Popen(
            ["strace", "-o", self.path("trace"), "-e",
             "trace=pidfd_open,write,close,close_range", "-e",
             f"inject=pidfd_open:delay_enter={HOLD_BACK_US}:when=1", LAZARIX,
             *args], cwd=self.dir.name, env=traced_env(env),
            pass_fds=pass_fds, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
        self.addCleanup(self.stop_tracer, process)
        return process

    @staticmethod
    def stop_tracer(process):
        if process.poll() is None:
            process.kill()
        process.wait()
        process.stderr.close()

    def program_under(self, tracer):
        deadline = time.monotonic() + 10
        while True:
            with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children") as f:
                children = f.read().split()
            if children and begun(int(children[0])):
                return int(children[0])
            self.assertLess(time.monotonic(), deadline, "no program")
            time.sleep(0.005)


@e2e.needs_live_target
@unittest.skipIf(e2e.WRAPPER, "runs the program under strace")
class ReadySignalTests(ArmedCase):
    def test_ready_comes_once_the_named_process_is_held(self):
        sleeper, pid = self.start_sleeper("never")
        read_end = readable_fd(HANDED_FD)
        try:
            tracer = self.held_back(
                "-p", pid, "-t", "600000", "-x", RECORDER,
                env=dict(self.env, **{READY: str(HANDED_FD)}),
                pass_fds=(HANDED_FD, ))
        finally:
            os.close(HANDED_FD)
        program = self.program_under(tracer)
        try:
            self.assertEqual(read_line(read_end), b"ready\n")
            self.assertIn(int(pid), pidfd_targets(program))
        finally:
            os.close(read_end)
        # Closed right after the line; strace holds a copy of its own, so
        # the trace shows it.
        sleeper.kill()
        self.assertEqual(tracer.wait(timeout=e2e.RUN_LIMIT_S), 0)
        self.wait_for_record()
        with open(self.path("trace")) as f:
            calls = f.read().splitlines()
        written = next(i for i, line in enumerate(calls)
                       if line.startswith(f'write({HANDED_FD}, "ready\\n"'))
        self.assertTrue(calls[written + 1].startswith(f"close({HANDED_FD})"),
                        calls)

    def test_a_ready_pipe_nobody_reads_holds_the_program_back_briefly(self):
        # The caller's pipe is full and never read: a plain write of the
        # line would block for good. Within the bound the program goes on
        # as if nobody waited; the run's time-out is the proof.
        read_end = readable_fd(HANDED_FD)
        self.addCleanup(os.close, read_end)
        os.set_blocking(HANDED_FD, False)
        try:
            while True:
                os.write(HANDED_FD, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(HANDED_FD, True)
        log = self.path("log")
        try:
            result = subprocess.run(
                [LAZARIX, "-p", e2e.ended_pid(), "-x", RECORDER],
                env=dict(self.env, LAZARIX_LOG=log,
                         **{READY: str(HANDED_FD)}),
                pass_fds=(HANDED_FD, ), cwd=self.dir.name,
                capture_output=True, timeout=e2e.RUN_LIMIT_S)
        finally:
            os.close(HANDED_FD)
        self.launched_record(result)
        os.set_blocking(read_end, False)
        self.assertNotIn(b"ready", read_to_end(read_end))
        with open(log) as f:
            self.assertIn("ready: no room for the line within", f.read())

    def test_a_full_ready_pipe_holds_an_error_line_back_briefly(self):
        # The long options copy an error line to the caller's pipe; a full
        # pipe nobody reads leaves it out within the bound, and the user
        # still reads it on standard error.
        read_end = readable_fd(HANDED_FD)
        self.addCleanup(os.close, read_end)
        os.set_blocking(HANDED_FD, False)
        try:
            while True:
                os.write(HANDED_FD, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(HANDED_FD, True)
        try:
            result = subprocess.run(
                [LAZARIX, "--pid", e2e.ended_pid(), "--timeout", "5x", "--",
                 RECORDER],
                env=dict(self.env, **{READY: str(HANDED_FD)}),
                pass_fds=(HANDED_FD, ), cwd=self.dir.name,
                capture_output=True, timeout=e2e.RUN_LIMIT_S)
        finally:
            os.close(HANDED_FD)
        self.assertEqual(result.returncode, 125)
        self.assertTrue(result.stderr.startswith(b"lazarix: invalid duration"),
                        result.stderr)
        os.set_blocking(read_end, False)
        told = read_to_end(read_end)
        self.assertNotIn(b"lazarix", told)
        self.assertNotIn(b"ready", told)
        self.assertEqual(self.records(), [])

    def test_handed_descriptors_close_once_the_named_process_is_held(self):
        # A caller that does not use the variable learns it from the end of
        # file: the trace shows the open before the close.
        sleeper, pid = self.start_sleeper("300")
        read_end = readable_fd(HANDED_FD)
        os.close(read_end)
        try:
            tracer = self.held_back("-p", pid, "-t", "10000", "-x", RECORDER,
                                    env=self.env, pass_fds=(HANDED_FD, ))
        finally:
            os.close(HANDED_FD)
        self.assertEqual(tracer.wait(timeout=e2e.RUN_LIMIT_S), 0)
        self.wait_for_record()
        with open(self.path("trace")) as f:
            calls = f.read().splitlines()
        opened = next(i for i, line in enumerate(calls)
                      if line.startswith(f"pidfd_open({pid},"))
        closed = next(i for i, line in enumerate(calls)
                      if line.startswith((f"close({HANDED_FD})",
                                          "close_range(3,")))
        self.assertLess(opened, closed, calls)

    def test_end_of_file_without_ready_when_the_program_fails(self):
        # Each row: the options, and whether the program is killed before
        # it opens the named process.
        sleeper, pid = self.start_sleeper("never")
        for options, killed in ((["-p", pid], False), (["-?"], False),
                                (["--help"], False),
                                (["-p", pid, "-x", RECORDER], True)):
            with self.subTest(options=options):
                read_end = readable_fd(HANDED_FD)
                env = dict(self.env, **{READY: str(HANDED_FD)})
                try:
                    if killed:
                        process = self.held_back(*options, env=env,
                                                 pass_fds=(HANDED_FD, ))
                        os.kill(self.program_under(process), signal.SIGKILL)
                    else:
                        process = subprocess.Popen(
                            [LAZARIX, *options], env=env,
                            pass_fds=(HANDED_FD, ), cwd=self.dir.name,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
                finally:
                    os.close(HANDED_FD)
                try:
                    self.assertEqual(read_to_end(read_end), b"")
                finally:
                    os.close(read_end)
                process.wait(timeout=e2e.RUN_LIMIT_S)
        self.assertEqual(self.records(), [])

    def test_a_long_options_failure_tells_why_before_end_of_file(self):
        # What went to standard error before the armed point comes on the
        # descriptor too: a caller learns why without handing over its own
        # standard error, which the successor would inherit.
        sleeper, pid = self.start_sleeper("never")
        read_end = readable_fd(HANDED_FD)
        env = dict(self.env, **{READY: str(HANDED_FD)})
        try:
            process = subprocess.Popen(
                [LAZARIX, "--pid", pid, "--timeout", "5x", "--", RECORDER],
                env=env, pass_fds=(HANDED_FD, ), cwd=self.dir.name,
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        finally:
            os.close(HANDED_FD)
        try:
            told = read_to_end(read_end)
        finally:
            os.close(read_end)
        _, stderr = process.communicate(timeout=e2e.RUN_LIMIT_S)
        self.assertEqual(process.returncode, 125)
        self.assertTrue(told.startswith(b"lazarix: invalid duration"),
                        told)
        self.assertEqual(told, stderr)
        self.assertEqual(self.records(), [])

    def test_nothing_started_sees_the_variable_or_the_descriptor(self):
        read_end = readable_fd(HANDED_FD)
        try:
            result = subprocess.run(
                [LAZARIX, "-p", "0", "-x", "env", "-c",
                 f"{SUCCESSOR} command-report; env > command-env"],
                env=dict(self.env, **{READY: str(HANDED_FD)}),
                pass_fds=(HANDED_FD, ), cwd=self.dir.name,
                capture_output=True, timeout=e2e.RUN_LIMIT_S)
        finally:
            os.close(HANDED_FD)
        with os.fdopen(read_end, "rb") as reader:
            self.assertEqual(reader.read(), b"ready\n")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertIn(b"LAZARIX_RECORD=", result.stdout)  # the successor's
        self.assertNotIn(READY.encode(), result.stdout)
        with open(self.path("command-env")) as f:
            self.assertNotIn(READY, f.read())
        with open(self.path("command-report")) as f:
            self.assertEqual(f.readline(), "fds 0 1 2\n")

    def test_a_malformed_variable_is_ignored(self):
        # "3" names no open descriptor: the program's pidfd takes that
        # number, and must be neither written to nor closed. "2" is the
        # program's standard error. A wait that lost its pidfd runs into the
        # long time-out.
        for value in ("", "ready", "3x", "-4", "0", "2", "99999999999", "3"):
            with self.subTest(value=value):
                self.forget_records()
                sleeper, pid = self.start_sleeper("300")
                result = self.lazarix("-p", pid, "-t", "600000", "-x",
                                      RECORDER, env=dict(self.env,
                                                         **{READY: value}))
                record = self.launched_record(result)
                self.assertEqual(result.stdout, b"")
                done_ns = int(sleeper.stdout.readline().split()[1])
                self.assertGreaterEqual(record.start_ns, done_ns)


class NamespaceCase(ArmedCase):
    def setUp(self):
        super().setUp()
        self.assertEqual(os.geteuid(), 0,
                         "needs root for a PID namespace and ns_last_pid")
        self.require("unshare", "strace")
        reason = e2e.private_mounts_unavailable()
        if reason:
            self.skipTest(reason)

    def scenario(self, *args):
        result = subprocess.run(
            # --kill-child: a scenario cut short by the time-out ends with
            # its namespace.
            ["unshare", "--pid", "--fork", "--kill-child", "--mount-proc",
             sys.executable, SCENARIO, *args], capture_output=True,
            cwd=self.dir.name, env=self.env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return json.loads(result.stdout)

    def assert_stranger_untouched(self, run):
        self.assertEqual(run["stranger"], run["freed"], run)
        self.assertTrue(run["stranger_alive"], run)
        self.assertEqual((run["exit"], run["stderr"]), (0, ""), run)
        self.assertEqual(len(self.wait_for_record().args), 0)


@e2e.needs_live_target
@unittest.skipIf(e2e.WRAPPER, "runs the program under strace")
class StrangerTests(NamespaceCase):
    # The caller has exited without waiting for the ready line, and a
    # stranger has its identifier by the time the program opens it. Without
    # -f a wait for the stranger would run out and fail.

    def test_a_stranger_that_came_before_main_is_left_alone(self):
        self.run_tries("before-main")

    def test_a_stranger_that_came_right_after_main_is_left_alone(self):
        self.run_tries("after-main")

    def run_tries(self, mode):
        for attempt in range(TRIES):
            for options in (["-t", "100", "-f"], ["-t", "100"]):
                with self.subTest(attempt=attempt, options=options):
                    self.forget_records()
                    self.assert_stranger_untouched(
                        self.scenario(mode, "-x", RECORDER, *options))


@e2e.needs_live_target
class RefusedPidfdTests(ArmedCase):
    # pidfd_open fails with ENOSYS (a kernel before 5.3) or EPERM (a
    # container's seccomp profile): live processes are held by number.

    def refused(self, error, *args):
        return subprocess.run([NO_PIDFD, error, LAZARIX, *args],
                              capture_output=True, cwd=self.dir.name,
                              env=self.env, timeout=e2e.RUN_LIMIT_S)

    def test_a_live_target_is_waited_for(self):
        for error in ("ENOSYS", "EPERM"):
            with self.subTest(error=error):
                self.forget_records()
                sleeper, pid = self.start_sleeper("300")
                result = self.refused(
                    error, "-p", pid, "-t", "10000", "-x", RECORDER, "-c",
                    "sleep 0.2; date +%s%N > marker")
                record = self.launched_record(result)
                done_ns = int(sleeper.stdout.readline().split()[1])
                self.assertGreaterEqual(record.start_ns, done_ns)
                with open(self.path("marker")) as f:
                    self.assertGreaterEqual(record.start_ns, int(f.read()))

    def test_a_live_target_is_killed_with_force_and_reported_without(self):
        for error in ("ENOSYS", "EPERM"):
            with self.subTest(error=error, force=False):
                self.forget_records()
                sleeper, pid = self.start_sleeper("never")
                result = self.refused(error, "-p", pid, "-t", "200", "-x",
                                      RECORDER)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, SHUTDOWN_FAILED))
                self.assertIsNone(sleeper.poll())
                self.assert_not_launched()
            with self.subTest(error=error, force=True):
                result = self.refused(error, "-p", pid, "-t", "200", "-f",
                                      "-x", RECORDER)
                self.assertEqual(sleeper.wait(timeout=e2e.RUN_LIMIT_S),
                                 -signal.SIGKILL)
                self.launched_record(result)


@e2e.needs_live_target
class StaleNumberTests(NamespaceCase):
    def test_a_stranger_on_a_number_held_is_never_signalled(self):
        # The program holds the caller by number; while it is stopped, the
        # caller ends and a stranger takes the number. With -f, a wait for
        # the stranger would end in its SIGKILL.
        for error in ("ENOSYS", "EPERM"):
            with self.subTest(error=error):
                self.forget_records()
                self.assert_stranger_untouched(
                    self.scenario("stale-number", error, "-x", RECORDER,
                                  "-t", "1000", "-f"))


@e2e.needs_live_target
@unittest.skipIf(e2e.WRAPPER, "runs the program under strace")
class NamespaceInitTests(NamespaceCase):
    def test_the_first_process_is_waited_for_and_never_signalled(self):
        # Each row: the options, the exit code and the error output. With
        # -f the termination is refused, and the launch follows as after
        # any refused termination.
        for options, code, stderr in ((["-t", "300"], 1, SHUTDOWN_FAILED),
                                      (["-t", "300", "-f"], 0, b"")):
            with self.subTest(options=options):
                self.forget_records()
                run = self.scenario("init", "-x", RECORDER, *options)
                self.assertEqual((run["exit"], run["stderr"].encode()),
                                 (code, stderr), run)
                self.assertFalse(
                    [line for line in run["trace"] if "SIGKILL" in line], run)
                if code == 0:
                    self.wait_for_record()
                else:
                    self.assert_not_launched()


class BackgroundJobTests(ArmedCase):
    # The program runs as a background job of a session on a terminal of
    # its own (a pseudo-terminal): the session's leader keeps the
    # foreground, as a shell does after `lazarix ... &`.
    JOB = (
        "import os, sys\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    os.setpgid(0, 0)\n"
        "    os.execv(sys.argv[1], sys.argv[1:])\n"
        # Both set the group, as a shell does: the child may have run its
        # program already, and then refuses the parent's call.
        "try:\n"
        "    os.setpgid(pid, pid)\n"
        "except PermissionError:\n"
        "    pass\n"
        "_, status = os.waitpid(pid, os.WUNTRACED)\n"
        "with open('job', 'w') as f:\n"
        "    f.write('stopped' if os.WIFSTOPPED(status) else\n"
        "            str(os.waitstatus_to_exitcode(status)))\n"
        "if os.WIFSTOPPED(status):\n"
        "    os.kill(pid, 9)\n")

    def test_the_command_does_not_stop_on_the_terminal(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        try:
            shell = subprocess.Popen(
                [sys.executable, "-c", self.JOB, LAZARIX, "-p", "0", "-x",
                 RECORDER, "-c", "read line; echo $? > read; "
                 "(: </dev/tty) 2>/dev/null; echo $? > tty"], stdin=slave,
                stdout=slave, stderr=slave, cwd=self.dir.name, env=self.env,
                preexec_fn=take_terminal)
        finally:
            os.close(slave)
        self.addCleanup(shell.kill)
        self.assertEqual(shell.wait(timeout=e2e.RUN_LIMIT_S), 0)
        with open(self.path("job")) as f:
            self.assertEqual(f.read(), "0")
        # No input: the command's standard input is not the terminal.
        with open(self.path("read")) as f:
            self.assertEqual(f.read(), "1\n")
        # No terminal at all: a session of its own, without one.
        with open(self.path("tty")) as f:
            self.assertNotEqual(f.read(), "0\n")
        self.wait_for_record()


class NoexecTests(ArmedCase):
    def test_an_executable_on_a_noexec_mount_is_denied(self):
        # In a mount namespace of its own, so the mount goes with it.
        self.assertEqual(os.geteuid(), 0, "needs root to mount")
        self.require("unshare")
        reason = e2e.private_mounts_unavailable()
        if reason:
            self.skipTest(reason)
        for name, target in (("path", "$dir/app"), ("PATH search", "app")):
            with self.subTest(name):
                result = subprocess.run(
                    ["unshare", "--mount", "sh", "-c",
                     'dir=$(mktemp -d) && mount -t tmpfs -o noexec none '
                     '"$dir" && cp "$0" "$dir/app" && PATH="$dir:$PATH" '
                     f'exec "$1" -p 0 -x {target}', RECORDER, LAZARIX],
                    capture_output=True, cwd=self.dir.name, env=self.env,
                    timeout=e2e.RUN_LIMIT_S)
                self.assert_launch_diagnostic(result)
                self.assertTrue(
                    result.stderr.endswith(b": Permission denied\n"),
                    result.stderr)


# The caller leaks descriptors 3 to 9 and leaves one below its limit: the
# step log takes it, and pidfd_open has none.
LEAKY_CALLER = ("exec 3</dev/null 4</dev/null 5</dev/null 6</dev/null "
                "7</dev/null 8</dev/null 9</dev/null; ulimit -n 11; "
                'exec "$@"')
OPEN_FAILED = b"Lazarix: Process could not be opened; nothing was started\n"
# A build with the address and undefined-behaviour sanitizers.
with open(LAZARIX, "rb") as program:
    SANITIZED = b"__asan_init" in program.read()


@e2e.needs_live_target
class OpenFailureTests(ArmedCase):
    # Only "no such process" means ended. When the system cannot open the
    # named process it may still run: no ready line, nothing started, the
    # process untouched, and a failure with its reason.

    def test_no_descriptor_or_memory_for_the_pidfd_arms_and_starts_nothing(
            self):
        sleeper, pid = self.start_sleeper("never")
        runs = {"EMFILE": ["sh", "-c", LEAKY_CALLER, "sh"],
                "ENOMEM": [NO_PIDFD, "ENOMEM"]}
        codes = {"EMFILE": 4, "ENOMEM": 8}
        reasons = {"EMFILE": b"too many open files",
                   "ENOMEM": b"not enough memory"}
        for cause, prefix in runs.items():
            for args, code, stderr in (
                    (["-p", pid, "-t", "100", "-f", "-x", RECORDER], 1,
                     OPEN_FAILED),
                    (["--pid", pid, "--timeout", "100", "--force", "--",
                      RECORDER], 3,
                     b"lazarix: process " + pid.encode() +
                     b" cannot be opened: " + reasons[cause] +
                     b"; it may still run, and nothing was started\n")):
                with self.subTest(cause=cause, args=args[0]):
                    if cause == "EMFILE" and SANITIZED:
                        # The sanitizers' own checks need descriptors that
                        # this case takes away: they report a false fault.
                        self.skipTest("no descriptor left for the sanitizers")
                    log = self.path("log")
                    if os.path.exists(log):
                        os.remove(log)
                    read_end = readable_fd(HANDED_FD)
                    try:
                        result = subprocess.run(
                            [*prefix, LAZARIX, *args],
                            env=dict(self.env, LAZARIX_LOG=log,
                                     **{READY: str(HANDED_FD)}),
                            pass_fds=(HANDED_FD, ), cwd=self.dir.name,
                            capture_output=True, timeout=e2e.RUN_LIMIT_S)
                    finally:
                        os.close(HANDED_FD)
                    with os.fdopen(read_end, "rb") as reader:
                        told = reader.read()
                    self.assertEqual((result.returncode, result.stderr),
                                     (code, stderr))
                    # No "ready"; the long options' line comes instead.
                    self.assertEqual(told,
                                     stderr if args[0] == "--pid" else b"")
                    self.assertIsNone(sleeper.poll())
                    self.assert_not_launched()
                    with open(log) as f:
                        self.assertIn(
                            f"process {pid}: cannot be opened, error "
                            f"{codes[cause]}", f.read())


THREAD_HOLDER = (
    "import sys, threading\n"
    "ready = threading.Event()\n"
    "def run():\n"
    "    print(threading.get_native_id(), flush=True)\n"
    "    threading.Event().wait()\n"
    "threading.Thread(target=run, daemon=True).start()\n"
    "sys.stdin.read()\n")


@e2e.needs_live_target
class ThreadIdentifierTests(ArmedCase):
    # A thread's identifier names no process: the long options refuse it,
    # the single letters count it as a process that cannot be opened; by
    # pidfd and by number alike, and the thread's process is never touched.

    def test_a_thread_is_refused_or_counts_as_ended(self):
        holder = subprocess.Popen([sys.executable, "-c", THREAD_HOLDER],
                                  stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        thread = holder.stdout.readline().strip().decode()
        self.assertNotEqual(thread, str(holder.pid))
        for prefix in ([], [NO_PIDFD, "EPERM"]):
            for args, code, stderr in (
                    (["--pid", thread, "--timeout", "100", "--force", "--",
                      RECORDER], 125,
                     b"lazarix: --pid " + thread.encode() +
                     b" is a thread's identifier, not a process's\n"
                     b"Try 'lazarix --help'.\n"),
                    (["-p", thread, "-t", "100", "-f", "-x", RECORDER], 0,
                     b"")):
                with self.subTest(prefix=prefix, args=args[0]):
                    self.forget_records()
                    result = subprocess.run(
                        [*prefix, LAZARIX, *args], capture_output=True,
                        cwd=self.dir.name, env=self.env,
                        timeout=e2e.RUN_LIMIT_S)
                    self.assertEqual((result.returncode, result.stderr),
                                     (code, stderr))
                    if code == 0:
                        self.wait_for_record()
                    else:
                        self.assert_not_launched()
                    self.assertIsNone(holder.poll())


class ProcessLimitTests(ArmedCase):
    # RLIMIT_NPROC reached (a user's processes, as a user other than root):
    # the launch fails with EAGAIN, and the message names the limit.

    def test_the_process_limit_is_named(self):
        self.assertEqual(os.geteuid(), 0, "needs root to run as another user")

        def no_more_processes():
            resource.setrlimit(resource.RLIMIT_NPROC, (0, 0))

        # The other user runs copies in a folder it can reach: the build's
        # own may lie in one it cannot enter (a clone under /root).
        folder = tempfile.mkdtemp(prefix="lazarix-nobody-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        os.chmod(folder, 0o755)
        lazarix = shutil.copy(LAZARIX, os.path.join(folder, "lazarix"))
        recorder = shutil.copy(RECORDER, os.path.join(folder, "recorder"))
        for program in (lazarix, recorder):
            os.chmod(program, 0o755)
        probe = subprocess.run(["test", "-x", lazarix], user=65534,
                               group=65534, extra_groups=[])
        if probe.returncode != 0:
            self.skipTest(f"user 65534 cannot reach {folder}: its temporary "
                          "folder is closed to other users")

        # A sanitizer build's leak check needs a thread of its own, which
        # the limit forbids.
        options = self.env.get("ASAN_OPTIONS", "")
        env = dict(self.env, ASAN_OPTIONS=":".join(
            filter(None, [options, "detect_leaks=0"])))

        for args, code, stderr in (
                (["--pid", e2e.ended_pid(), "--", recorder], 126,
                 b'lazarix: cannot run "' + recorder.encode() +
                 b'": too many processes (the process limit is reached)\n'),
                (["-p", "0", "-x", recorder], 0,
                 b'cannot launch "' + recorder.encode() +
                 b'": too many processes (the process limit is reached)\n')):
            with self.subTest(args=args[0]):
                result = subprocess.run(
                    [lazarix, *args], capture_output=True, cwd="/",
                    env=env, user=65534, group=65534, extra_groups=[],
                    preexec_fn=no_more_processes, timeout=e2e.RUN_LIMIT_S)
                self.assertEqual((result.returncode, result.stderr),
                                 (code, stderr))
                self.assert_not_launched()


if __name__ == "__main__":
    e2e.main()
