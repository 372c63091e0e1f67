#!/usr/bin/env python3
"""End-to-end tests of the front door (long options, argument words passed
verbatim, exit codes, --grace, --before, --explain and the step log) with
the Linux program against real processes. Shares the fixtures and helpers
of lazarix_e2e.py."""

import os
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

from lazarix_e2e import (LAZARIX, RECORDER, SLEEPER, RUN_LIMIT_S, WRAPPER,
                         Case, ended_pid)

# A target that reports SIGTERM by writing a file, or ignores it, then
# sleeps; it prints its pid once the handler is in place.
TARGET = r"""
import os, signal, sys, time
mark = sys.argv[2]
def on_term(number, frame):
    with open(mark, "w") as f:
        f.write("handled")
    os._exit(0)
signal.signal(signal.SIGTERM,
              signal.SIG_IGN if sys.argv[1] == "ignore" else on_term)
print(os.getpid(), flush=True)
time.sleep(60)
"""

WORDS = [b"two words", b"say \"hi\"", b"'single'", b"-x", b" -x ", b" /f ",
         b"/f", b"", b"--pid", b"--", b"\xff\xfe not utf-8 \x80",
         b"back\\slash\\", b"tab\there", b"line\nfeed"]


class FrontDoorCase(Case):
    def door(self, *args, env=None):
        return self.lazarix(*args, env=env)

    def start_target(self, mode):
        mark = self.path("mark-" + mode)
        process = subprocess.Popen(
            [sys.executable, "-c", TARGET, mode, mark],
            stdout=subprocess.PIPE)
        self.addCleanup(self.stop, process)
        return process, process.stdout.readline().strip().decode(), mark


class WordsTests(FrontDoorCase):
    def test_argument_words_reach_the_successor_exactly(self):
        result = self.door("--pid", ended_pid(), "--", RECORDER, *WORDS)
        record = self.launched_record(result)
        self.assertEqual(record.argv, [RECORDER.encode(), *WORDS])

    def test_a_bare_name_is_searched_in_path(self):
        env = dict(self.env, PATH=os.path.dirname(RECORDER) + ":/usr/bin")
        result = self.door("--pid", ended_pid(), "--", "recorder", "a b",
                           env=env)
        record = self.launched_record(result)
        self.assertEqual(record.argv, [b"recorder", b"a b"])

    def test_a_line_with_dash_dash_elsewhere_keeps_its_old_meaning(self):
        # The single-letter grammar: the value of -a ends before " -".
        result = self.lazarix("-p", ended_pid(), "-x", RECORDER, "-a",
                              "one", "--", "two")
        record = self.launched_record(result)
        self.assertEqual(record.args, [b"one"])


class ExitCodeTests(FrontDoorCase):
    def test_exit_codes(self):
        os.mkdir(self.path("folder"))
        with open(self.path("document"), "w") as f:
            f.write("not a program\n")
        with open(self.path("garbage"), "wb") as f:
            f.write(b"\x7fELF garbage")
        os.chmod(self.path("garbage"), 0o755)
        # A program still open for writing cannot be run (ETXTBSY).
        shutil.copy(RECORDER, self.path("busy"))
        busy = open(self.path("busy"), "r+b")
        self.addCleanup(busy.close)
        sleeper, pid = self.start_sleeper("never")
        # A file that cannot be started is found before the hand-over.
        gone = ended_pid()
        refused = (b"; process " + gone.encode() +
                   b" was left alone and nothing was started\n")
        table = [
            (["--pid", ended_pid(), "--", RECORDER], 0, b""),
            (["--pid", pid, "--timeout", "100ms", "--", RECORDER], 1,
             b"lazarix: process " + pid.encode() +
             b" did not end within 100 ms; nothing was started "
             b"(--force terminates it)\n"),
            (["--pid", ended_pid(), "--before", "exit 7", "--", RECORDER], 2,
             b"lazarix: the --before command failed with exit code 7; "
             b"nothing was started\n"),
            (["--pid", ended_pid(), "--before", "kill -9 $$", "--", RECORDER],
             2, b"lazarix: the --before command failed with exit code 137; "
                b"nothing was started\n"),
            (["--pid", "abc", "--", RECORDER], 125,
             b"lazarix: invalid process id \"abc\"\n"
             b"Try 'lazarix --help'.\n"),
            (["--pid", ended_pid(), "--timeout", "10s", "-f", "--", RECORDER],
             125, b"lazarix: unknown option \"-f\"\nTry 'lazarix --help'.\n"),
            (["--pid", gone, "--", self.path("folder")], 126,
             b"lazarix: cannot run \"" + self.path("folder").encode() +
             b"\": permission denied" + refused),
            (["--pid", gone, "--", self.path("document")], 126,
             b"lazarix: cannot run \"" + self.path("document").encode() +
             b"\": permission denied" + refused),
            (["--pid", ended_pid(), "--", self.path("garbage")], 126,
             b"lazarix: cannot run \"" + self.path("garbage").encode() +
             b"\": not an executable format\n"),
            (["--pid", ended_pid(), "--", self.path("busy")], 126,
             b"lazarix: cannot run \"" + self.path("busy").encode() +
             b"\": the file is in use\n"),
            (["--pid", gone, "--", self.path("missing")], 127,
             b"lazarix: \"" + self.path("missing").encode() +
             b"\": not found" + refused),
            (["--pid", gone, "--", "no-such-program-anywhere"], 127,
             b"lazarix: \"no-such-program-anywhere\": not found" + refused),
        ]
        for args, code, stderr in table:
            with self.subTest(args=args):
                # valgrind runs a spawn as a fork, so a failed exec is seen
                # by nobody.
                if code in (126, 127) and WRAPPER:
                    self.skipTest("exec failures are not seen under " +
                                  WRAPPER[0])
                self.forget_records()
                result = self.door(*args)
                self.assertEqual((result.returncode, result.stderr),
                                 (code, stderr))
                self.assertEqual(len(self.records()), 1 if code == 0 else 0)
        self.assertIsNone(sleeper.poll(), "the target was left running")

    def test_help_and_version(self):
        result = self.door("--help")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith(b"Usage: lazarix --pid PID"))
        for code in [b"0 ", b"1 ", b"2 ", b"125", b"126", b"127"]:
            self.assertIn(b"\n  " + code, result.stdout)
        self.assertEqual(self.door("--version").stdout,
                         b"lazarix 6.1.4 (6491)\n")


class GraceTests(FrontDoorCase):
    def test_a_target_that_handles_sigterm_runs_its_handler(self):
        target, pid, mark = self.start_target("handle")
        result = self.door("--pid", pid, "--timeout", "100", "--force",
                           "--grace", "10s", "--", RECORDER)
        self.launched_record(result)
        target.wait(timeout=RUN_LIMIT_S)
        self.assertEqual(target.returncode, 0)
        with open(mark) as f:
            self.assertEqual(f.read(), "handled")

    def test_a_target_that_ignores_sigterm_is_killed_after_the_grace(self):
        target, pid, mark = self.start_target("ignore")
        started = time.monotonic()
        result = self.door("--pid", pid, "--timeout", "100", "--force",
                           "--grace", "500ms", "--", RECORDER)
        self.launched_record(result)
        self.assertGreaterEqual(time.monotonic() - started, 0.6)
        target.wait(timeout=RUN_LIMIT_S)
        self.assertEqual(target.returncode, -signal.SIGKILL)
        self.assertFalse(os.path.exists(mark))


class BeforeTests(FrontDoorCase):
    def test_a_failing_command_stops_the_launch_and_a_passing_one_not(self):
        for command, code in [("false", 2), ("exit 3", 2), ("true", 0),
                              ("no-such-command-anywhere", 2)]:
            with self.subTest(command=command):
                self.forget_records()
                result = self.door("--pid", ended_pid(), "--before", command,
                                   "--", RECORDER)
                self.assertEqual(result.returncode, code, result.stderr)
                if code == 0:
                    self.wait_for_record()
                else:
                    self.assertEqual(self.records(), [])


class ExplainTests(FrontDoorCase):
    def explained_value(self, args, letter):
        """The value --explain reports for option `letter`, or None."""
        result = self.door("--explain", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        prefix = b"-" + letter + b": "
        for line in result.stdout.splitlines():
            if line.startswith(prefix):
                rest = line[len(prefix):]
                if rest.startswith(b"no value"):
                    return None
                return rest[1:rest.index(b"\" (after")].replace(b"\\\"", b"\"")
        self.fail(result.stdout)

    def test_traps_explained_are_what_a_run_then_does(self):
        # The successor's argument text, as --explain reads -a and as the
        # real run then hands it over (split into words by the layer).
        table = [
            ["-a", "Q3 -draft"],
            ["-a", "run /c true"],
            ["/a", "x -y /z"],
            ["-A", "upper", "/a", "other"],
            ["-a", "tar -C true"],
            ["-a", "-t", "/a", "late"],
        ]
        for extra in table:
            with self.subTest(extra=extra):
                self.forget_records()
                args = [*extra, "-p", ended_pid(), "-x", RECORDER]
                value = self.explained_value(args, b"a")
                record = self.launched_record(self.lazarix(*args))
                self.assertEqual(record.args, value.split() if value else [])

    def test_explain_runs_nothing_and_shows_words(self):
        sleeper, pid = self.start_sleeper("never")
        result = self.door("--explain", "--pid", pid, "--force", "--",
                           RECORDER, "a b", "")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"  argv[1] = \"a b\" (argument 6)\n", result.stdout)
        self.assertIn(b"  argv[2] = \"\" (argument 7)\n", result.stdout)
        result = self.door("--explain", "--pid", pid, "--grace", "1s", "--",
                           RECORDER)
        self.assertEqual(result.returncode, 125)
        self.assertEqual(result.stderr,
                         b"lazarix: option '--grace' requires '--force'\n"
                         b"Try 'lazarix --help'.\n")
        self.assertIsNone(sleeper.poll())
        self.assertEqual(self.records(), [])


class LogTests(FrontDoorCase):
    def test_every_path_writes_its_lines(self):
        log = self.path("log")
        sleeper, pid = self.start_sleeper("never")
        env_file = self.path("successor-env")
        table = [
            (["-p", ended_pid(), "-x", RECORDER, "-a", "one"],
             [b"request: process", b"cannot be opened",
              b"shell: started \"" + RECORDER.encode() + b"\", process ",
              b"launch: \"" + RECORDER.encode() + b"\" with \"one\" through "
              b"the shell: accepted"]),
            (["-p", pid, "-x", RECORDER, "-t", "50"],
             [b"request: process " + pid.encode(), b"opened",
              b"wait: still running after 50 ms",
              b"stopped: the process did not end in time"]),
            (["--pid", ended_pid(), "--before", "exit 4", "--", RECORDER],
             [b"request: process", b"cannot be opened",
              b"shell: started \"/bin/sh\", process ",
              b"command: \"exit 4\" exited with code 4",
              b"stopped: the command failed"]),
            (["--pid", ended_pid(), "--", self.path("missing")],
             [b"request: process",
              b"check: \"" + self.path("missing").encode() +
              b"\" not found",
              b"stopped before the hand-over: process "]),
            (["--pid", "abc", "--", RECORDER],
             [b"usage error: invalid process id \"abc\""]),
            # Written under another name and renamed: the file is whole
            # once it exists.
            (["--pid", ended_pid(), "--", "/bin/sh", "-c",
              f"env > {env_file}~ && mv {env_file}~ {env_file}"],
             [b"request: process", b"check: \"/bin/sh\" found at \"/bin/sh\"",
              b"cannot be opened", b"launch: \"/bin/sh\" started, process "]),
        ]
        for args, fragments in table:
            with self.subTest(args=args):
                if WRAPPER and any(b"not found" in f for f in fragments):
                    self.skipTest("exec failures are not seen under " +
                                  WRAPPER[0])
                if os.path.exists(log):
                    os.remove(log)
                result = self.lazarix(*args, env=dict(self.env,
                                                      LAZARIX_LOG=log))
                with open(log, "rb") as f:
                    lines = f.read().splitlines()
                self.assertEqual(len(lines), len(fragments), lines)
                for line, fragment in zip(lines, fragments):
                    stamp, lazarix_pid, text = line.split(b" ", 2)
                    self.assertRegex(stamp, rb"^\d{4}-\d\d-\d\dT[\d:.]+Z$")
                    self.assertEqual(int(lazarix_pid) > 0, True)
                    self.assertIn(fragment, text)
                self.assertNotEqual(result.returncode, None)
        deadline = time.monotonic() + 10
        while not os.path.exists(env_file):
            self.assertLess(time.monotonic(), deadline, "no environment")
            time.sleep(0.02)
        with open(env_file, "rb") as f:
            environment = f.read()
        # The successor's whole environment, the program's log included:
        # its own restarts are logged too.
        self.assertIn(b"\nLAZARIX_RECORD=", b"\n" + environment)
        self.assertIn(b"\nLAZARIX_LOG=" + log.encode() + b"\n",
                      b"\n" + environment)

    def test_a_closed_standard_error_gets_no_log_and_the_log_no_message(self):
        # The log must not take over descriptor 2: the one line meant for
        # standard error would land in it, without its time and process id.
        log = self.path("log")
        for args, code, last in [
                (["--pid", "abc", "--", RECORDER], 125,
                 b"usage error: invalid process id \"abc\""),
                (["--pid", ended_pid(), "--", self.path("missing")], 127,
                 b" left alone, nothing started")]:
            with self.subTest(args=args):
                if WRAPPER and code == 127:
                    self.skipTest("exec failures are not seen under " +
                                  WRAPPER[0])
                if os.path.exists(log):
                    os.remove(log)
                result = subprocess.run(
                    ["/bin/sh", "-c", 'exec "$@" 2>&-', "sh", *WRAPPER,
                     LAZARIX, *args], capture_output=True, cwd=self.dir.name,
                    env=dict(self.env, LAZARIX_LOG=log), timeout=RUN_LIMIT_S)
                self.assertEqual(result.returncode, code)
                with open(log, "rb") as f:
                    lines = f.read().splitlines()
                self.assertTrue(lines[-1].endswith(last), lines)
                for line in lines:
                    self.assertRegex(line, rb"^\d{4}-\d\d-\d\dT[\d:.]+Z \d+ ")

    def test_an_unwritable_log_changes_nothing(self):
        os.mkdir(self.path("folder"))
        read_only = self.path("read-only")
        with open(read_only, "w"):
            pass
        os.chmod(read_only, stat.S_IRUSR)
        # A FIFO nobody reads would block an open for writing for good.
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        logs = [None, self.path("folder"), self.path("no/such/dir"),
                read_only, fifo, "/dev/full"]
        for args in [["-p", ended_pid(), "-x", RECORDER, "-a", "x"],
                     ["--pid", ended_pid(), "--", RECORDER, "x"],
                     ["--pid", "abc", "--", RECORDER]]:
            outputs = []
            for log in logs:
                self.forget_records()
                env = dict(self.env)
                if log:
                    env["LAZARIX_LOG"] = log
                result = self.lazarix(*args, env=env)
                if result.returncode == 0:
                    self.wait_for_record()
                outputs.append((result.returncode, result.stdout,
                                result.stderr, len(self.records())))
            with self.subTest(args=args):
                self.assertEqual(outputs, [outputs[0]] * len(logs))

    def test_the_log_is_its_owners_regular_file_never_a_link(self):
        # Run as root with the log in a folder anyone can write: a link
        # planted there under the log's name must not make the program
        # create its target or append to it.
        shared = self.path("shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        guarded = self.path("guarded")
        os.mkdir(guarded)
        existing = os.path.join(guarded, "existing")
        with open(existing, "w") as f:
            f.write("kept\n")
        absent = os.path.join(guarded, "absent")
        log = os.path.join(shared, "log")
        for target in (existing, absent):
            with self.subTest(target=os.path.basename(target)):
                self.forget_records()
                os.symlink(target, log)
                result = self.lazarix("--pid", ended_pid(), "--", RECORDER,
                                      env=dict(self.env, LAZARIX_LOG=log))
                self.launched_record(result)
                os.remove(log)
                self.assertFalse(os.path.exists(absent))
                with open(existing) as f:
                    self.assertEqual(f.read(), "kept\n")
        # A link to a folder on the way, or a file another user made there
        # first: refused too, and the run goes on.
        os.symlink(guarded, os.path.join(shared, "linked"))
        theirs = os.path.join(shared, "theirs")
        with open(theirs, "w"):
            pass
        os.chown(theirs, 65534, 65534)
        for log in (os.path.join(shared, "linked", "existing"), theirs):
            with self.subTest(log=log):
                self.forget_records()
                result = self.lazarix("--pid", ended_pid(), "--", RECORDER,
                                      env=dict(self.env, LAZARIX_LOG=log))
                self.launched_record(result)
                with open(existing) as f:
                    self.assertEqual(f.read(), "kept\n")
                self.assertEqual(os.path.getsize(theirs), 0)
        log = os.path.join(shared, "log")
        # Created for its owner alone, whatever the caller's umask: it holds
        # command lines.
        self.forget_records()
        result = subprocess.run(
            [*WRAPPER, LAZARIX, "--pid", ended_pid(), "--", RECORDER],
            capture_output=True, cwd=self.dir.name,
            env=dict(self.env, LAZARIX_LOG=log), timeout=RUN_LIMIT_S,
            preexec_fn=lambda: os.umask(0))
        self.launched_record(result)
        self.assertEqual(stat.S_IMODE(os.lstat(log).st_mode), 0o600)
        self.assertTrue(stat.S_ISREG(os.lstat(log).st_mode))


if __name__ == "__main__":
    unittest.main()
