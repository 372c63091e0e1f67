#!/usr/bin/env python3
"""End-to-end tests of a safe hand-over on Linux, with real processes.

Only the named process is waited for and terminated: never a process that
took over its recycled identifier, never the program itself. A terminated
process is gone, its port and locks released, before its successor starts.
Nothing of the caller's (descriptors, an ignored SIGCHLD) reaches the
command interpreter or the successor. The -c command runs in the program's
process group: an interrupt stops both, and it may use the terminal.

Shares the fixtures, the runner and its environment switches with
lazarix_e2e.py. The recycled identifiers need root, unshare and strace; where
one is missing they fail with the reason.
"""

import fcntl
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import termios
import time
import unittest

import lazarix_e2e as e2e
from lazarix_e2e import FIXTURES, LAZARIX, RECORDER, WRAPPER

SUCCESSOR = os.path.join(FIXTURES, "successor")
PORT_HOLDER = os.path.join(FIXTURES, "port_holder")
SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "pid_namespace_scenario.py")
# Enough memory, in 4 KiB pages, that a killed holder keeps its port for
# tens of milliseconds while the kernel frees it.
HOLDER_MIB = "256"
SIGCHLD_BIT = 1 << (signal.SIGCHLD - 1)
# The number a caller's inherited descriptor gets: one nothing else uses.
INHERITED_FD = 57


def namespace_unavailable():
    """Why the recycled-identifier scenario cannot run here, or None."""
    if os.geteuid() != 0:
        return "needs root for a PID namespace and ns_last_pid"
    for tool in ("unshare", "strace"):
        if shutil.which(tool) is None:
            return f"needs {tool}"
    probe = subprocess.run(
        ["unshare", "--pid", "--fork", "--mount-proc", "sh", "-c",
         "echo 100 > /proc/sys/kernel/ns_last_pid"], capture_output=True)
    if probe.returncode != 0:
        return "no PID namespace here: " + probe.stderr.decode().strip()
    probe = subprocess.run(
        ["strace", "-o", "/dev/null", "-e", "inject=getpid:retval=0",
         "true"], capture_output=True)
    if probe.returncode != 0:
        return "strace cannot trace here: " + probe.stderr.decode().strip()
    return None


class HandoverCase(e2e.Case):
    def report(self, name="report"):
        """A successor's report: {"fds": [...], "lock": ..., "bind": ...}.
        Launched programs are not our children: the file is watched until
        it appears, which it does whole."""
        deadline = time.monotonic() + 10
        path = self.path(name)
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, f"no {name}")
            time.sleep(0.02)
        with open(path) as f:
            lines = [line.split(" ", 1) for line in f.read().splitlines()]
        report = {key: value for key, value in lines}
        report["fds"] = [int(fd) for fd in report["fds"].split()]
        return report


@e2e.needs_live_target
@unittest.skipIf(WRAPPER, "runs the program under strace")
class RecycledIdentifierTests(HandoverCase):
    # A PID namespace of its own hands the identifier of an ended process to
    # a stranger created after the program, while strace holds the program
    # back before it opens that identifier.

    @classmethod
    def setUpClass(cls):
        cls.unavailable = namespace_unavailable()

    def setUp(self):
        super().setUp()
        # Where these cases should run and cannot, that is a failure; only
        # a chroot, where no private mount namespace can be had, skips them,
        # and ctest shows them as not run.
        reason = e2e.private_mounts_unavailable()
        if reason:
            self.skipTest(reason)
        if self.unavailable:
            self.fail("cannot run: " + self.unavailable)

    def scenario(self, mode, *options):
        result = subprocess.run(
            ["unshare", "--pid", "--fork", "--mount-proc", sys.executable,
             SCENARIO, mode, *options], capture_output=True,
            cwd=self.dir.name, env=self.env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return json.loads(result.stdout)

    def test_a_younger_process_on_the_named_identifier_is_left_alone(self):
        # Each row: the options; without -f a long time-out, which a wait
        # for the stranger would run into.
        for options in (["-t", "100", "-f"], ["-t", "600000"]):
            with self.subTest(options=options):
                self.forget_records()
                run = self.scenario("target", "-x", RECORDER, *options)
                self.assertEqual(run["stranger"], run["freed"], run)
                self.assertTrue(run["stranger_younger"], run)
                # Its own process the program may open too, for its
                # creation number.
                opens = [line for line in run["opens"] if not line.startswith(
                    f"pidfd_open({run['program']}, ")]
                self.assertEqual(len(opens), 1, run)
                self.assertIn(f"pidfd_open({run['freed']}, 0)", opens[0])
                self.assertEqual((run["exit"], run["stderr"]), (0, ""), run)
                self.assertTrue(run["stranger_alive"], run)
                # At once: the held-back open ends 1.5 s after the stranger
                # starts at most, and nothing is waited for after it.
                self.assertLess(run["after_stranger_s"], 4, run)
                self.assertEqual(self.wait_for_record().args, [])

    def test_an_interpreter_is_not_reaped_behind_the_programs_back(self):
        # The caller ignores SIGCHLD. The ended interpreter must stay a
        # zombie, holding its pid, until the program has opened and reaped
        # it: the stranger cannot get that pid, and the program does not
        # wait for the stranger.
        run = self.scenario("interpreter", "-p", "0", "-x", RECORDER, "-c",
                            "echo $$ > interpreter")
        self.assertNotEqual(run["stranger"], run["freed"], run)
        self.assertEqual((run["exit"], run["stderr"]), (0, ""), run)
        self.assertTrue(run["stranger_alive"], run)
        self.wait_for_record()


class OwnIdentifierTests(HandoverCase):
    # A shell script that ends with `exec lazarix -p $$` makes the program
    # hold its own identifier. It must count as ended: no wait (an unbounded
    # one would hang), no termination of itself.

    def test_exec_from_the_named_shell(self):
        for options in (["-t", "100", "-f"], ["-t", "600000"],
                        ["-f", "/t", "-1"]):
            with self.subTest(options=options):
                self.forget_records()
                result = subprocess.run(
                    ["sh", "-c", 'exec "$@" -p $$ -x "$0"', RECORDER,
                     *WRAPPER, LAZARIX, *options],
                    capture_output=True, cwd=self.dir.name, env=self.env,
                    timeout=e2e.RUN_LIMIT_S)
                self.assertEqual(self.launched_record(result).args, [])


    @e2e.needs_live_target
    def test_application_of_the_execing_shell_is_waited_for(self):
        # The shell starts the application, then becomes the program: the
        # application is younger than the shell's process but older than
        # the program, so it is the named process, waited for.
        result = subprocess.run(
            ["sh", "-c", 'sleep 0.05; "$0" never >/dev/null 2>&1 & echo $!; '
             'exec "$@" -p $! -x "$RECORDER" -t 300', e2e.SLEEPER, *WRAPPER,
             LAZARIX], capture_output=True, cwd=self.dir.name,
            env=dict(self.env, RECORDER=RECORDER), timeout=e2e.RUN_LIMIT_S)
        os.kill(int(result.stdout), signal.SIGKILL)
        self.assertEqual((result.returncode, result.stderr),
                         (1, b"Lazarix: Process shutdown failed or timed out\n"))
        self.assert_not_launched()


@e2e.needs_live_target
class ForcedTerminationTests(HandoverCase):
    def test_successor_can_bind_the_port_of_a_killed_predecessor(self):
        holder = subprocess.Popen([PORT_HOLDER, HOLDER_MIB],
                                  stdout=subprocess.PIPE)
        self.addCleanup(self.stop, holder)
        pid, port = holder.stdout.readline().split()
        result = self.lazarix("-p", pid.decode(), "-t", "100", "-f",
                              "-x", SUCCESSOR, "-a",
                              f"report bind {port.decode()}")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(holder.wait(timeout=e2e.RUN_LIMIT_S),
                         -signal.SIGKILL)
        self.assertEqual(self.report()["bind"], "ok")


class InheritanceTests(HandoverCase):
    def lock_file(self):
        """A descriptor without close-on-exec, holding a flock on the file
        "lock"."""
        fd = os.open(self.path("lock"), os.O_RDWR | os.O_CREAT, 0o644)
        fcntl.flock(fd, fcntl.LOCK_EX)
        return fd

    def test_no_descriptor_of_the_caller_reaches_command_or_successor(self):
        opened = os.open(self.path("inherited"), os.O_RDWR | os.O_CREAT, 0o644)
        fd = os.dup2(opened, INHERITED_FD)  # inheritable
        os.close(opened)
        try:
            result = subprocess.run(
                [*WRAPPER, LAZARIX, "-p", "0", "-x", SUCCESSOR, "-a", "report",
                 "-c", f"{SUCCESSOR} command-report"],
                capture_output=True, pass_fds=(fd, ), cwd=self.dir.name,
                env=self.env, timeout=e2e.RUN_LIMIT_S)
        finally:
            os.close(fd)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"", b""))
        for name in ("report", "command-report"):
            fds = self.report(name)["fds"]
            if WRAPPER:
                # valgrind runs a spawn as a fork that opens a log of its
                # own, which stays open in the started program.
                self.assertNotIn(INHERITED_FD, fds, name)
            else:
                self.assertEqual(fds, [0, 1, 2], name)

    @e2e.needs_live_target
    def test_lock_of_an_exiting_application_is_free_for_its_successor(self):
        # The application holds a flock on a descriptor without
        # close-on-exec, starts the program with its own pid, and exits.
        application = (
            "import fcntl, os, subprocess, sys, time\n"
            "fd = os.open('lock', os.O_RDWR | os.O_CREAT)\n"
            "fcntl.flock(fd, fcntl.LOCK_EX)\n"
            "subprocess.Popen([*sys.argv[1:], '-p', str(os.getpid())],\n"
            "                 pass_fds=(fd,))\n"
            "time.sleep(0.3)\n")
        result = subprocess.run(
            [sys.executable, "-c", application, *WRAPPER, LAZARIX, "-x",
             SUCCESSOR, "-a", "report lock lock", "-c",
             f"{SUCCESSOR} command-report lock lock", "-t", "10000"],
            capture_output=True, cwd=self.dir.name, env=self.env,
            timeout=e2e.RUN_LIMIT_S)
        # The program outlives the application; its output ends with it.
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"", b""))
        self.assertEqual(self.report("command-report"),
                         {"fds": [0, 1, 2], "lock": "ok"})
        self.assertEqual(self.report(), {"fds": [0, 1, 2], "lock": "ok"})

    @staticmethod
    def holds(pid, target):
        """Whether process `pid` has a descriptor open on `target` (a path,
        or "anon_inode:[pidfd]")."""
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == target:
                    return True
            except FileNotFoundError:  # closed meanwhile: /proc is read
                pass
        return False

    @e2e.needs_live_target
    def test_the_lock_is_free_while_the_program_waits(self):
        sleeper, pid = self.start_sleeper("never")
        fd = self.lock_file()
        try:
            process = subprocess.Popen(
                [LAZARIX, "-p", pid, "-t", "600000", "-x", SUCCESSOR, "-a",
                 "report lock lock"], pass_fds=(fd,), cwd=self.dir.name,
                env=self.env)
        finally:
            os.close(fd)
        self.addCleanup(process.kill)
        # The program waits once its pidfd is open, and lets go of the
        # caller's descriptors right after: the lock is looked at once both
        # have happened, while the program still waits.
        deadline = time.monotonic() + 10
        lock = os.path.realpath(self.path("lock"))
        while (not self.holds(process.pid, "anon_inode:[pidfd]") or
               self.holds(process.pid, lock)):
            self.assertIsNone(process.poll(), "the program ended")
            self.assertLess(time.monotonic(), deadline,
                            "no pidfd opened, or the caller's lock kept")
            time.sleep(0.01)
        other = os.open(self.path("lock"), os.O_RDWR)
        try:
            fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            self.fail("the waiting program holds the caller's lock")
        finally:
            os.close(other)
        sleeper.kill()
        self.assertEqual(process.wait(timeout=e2e.RUN_LIMIT_S), 0)
        self.assertEqual(self.report(), {"fds": [0, 1, 2], "lock": "ok"})

    @e2e.needs_live_target
    def test_sigchld_ignored_by_the_caller(self):
        # The program restores SIGCHLD's default, and the command is still
        # waited for before the launch.
        result = subprocess.run(
            ["env", "--ignore-signal=CHLD", *WRAPPER, LAZARIX, "-p", "0",
             "-x", RECORDER, "-c",
             "grep SigIgn /proc/$PPID/status > ignored; sleep 0.3; "
             "date +%s%N > marker"],
            capture_output=True, cwd=self.dir.name, env=self.env,
            timeout=e2e.RUN_LIMIT_S)
        record = self.launched_record(result)
        with open(self.path("ignored")) as f:
            ignored = int(f.read().split()[1], 16)
        self.assertEqual(ignored & SIGCHLD_BIT, 0)
        with open(self.path("marker")) as f:
            self.assertLessEqual(int(f.read()), record.start_ns)


@e2e.needs_live_target
class InterruptTests(HandoverCase):
    # The program runs as the foreground process group of a terminal of its
    # own (a pseudo-terminal), as if typed at a shell prompt.

    def start_on_terminal(self, command):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            signal.signal(signal.SIGINT, signal.SIG_DFL)

        try:
            process = subprocess.Popen(
                [*WRAPPER, LAZARIX, "-p", "0", "-x", RECORDER, "-c", command],
                stdin=slave, stdout=slave, stderr=slave, cwd=self.dir.name,
                env=self.env, preexec_fn=take_terminal)
        finally:
            os.close(slave)
        self.addCleanup(self.stop_quietly, process)
        return process, master

    @staticmethod
    def stop_quietly(process):
        if process.poll() is None:
            process.kill()
        process.wait()

    @staticmethod
    def drain(master, seconds):
        """Reads what the terminal shows for `seconds`."""
        shown = b""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    shown += os.read(master, 4096)
                except OSError:  # every terminal descriptor closed
                    break
        return shown

    def wait_for_line(self, name):
        """The line written to the file `name`, once it is whole: the shell
        creates the file before it writes."""
        deadline = time.monotonic() + 10
        text = ""
        while not text.endswith("\n"):
            self.assertLess(time.monotonic(), deadline, f"no line in {name}")
            time.sleep(0.01)
            try:
                with open(self.path(name)) as f:
                    text = f.read()
            except FileNotFoundError:
                pass
        return text

    def test_ctrl_c_stops_the_program_and_the_command(self):
        process, master = self.start_on_terminal(
            "echo $$ > interpreter; sleep 30; touch after")
        shell = int(self.wait_for_line("interpreter"))
        os.write(master, b"\x03")  # the terminal's interrupt character
        self.assertEqual(process.wait(timeout=e2e.RUN_LIMIT_S),
                         -signal.SIGINT)
        deadline = time.monotonic() + 10
        while os.path.exists(f"/proc/{shell}"):
            self.assertLess(time.monotonic(), deadline,
                            "the command outlived the interrupt")
            time.sleep(0.02)
        self.assertFalse(os.path.exists(self.path("after")))
        self.assert_not_launched()

    def test_command_can_use_the_terminal(self):
        process, master = self.start_on_terminal(
            "echo on-the-terminal > /dev/tty && touch done")
        shown = self.drain(master, 0.5)
        self.assertEqual(process.wait(timeout=e2e.RUN_LIMIT_S), 0)
        shown += self.drain(master, 0.2)
        self.assertIn(b"on-the-terminal", shown)
        self.assertTrue(os.path.exists(self.path("done")))
        self.wait_for_record()


if __name__ == "__main__":
    e2e.main()
