#!/usr/bin/env python3
"""End-to-end tests of the Linux program against real processes.

Runs the built lazarix (path in E2E_LAZARIX) with the fixture programs in
E2E_FIXTURES: `sleeper` stands in for the running application, `recorder`
for the relaunched one (it appends one line per run to $LAZARIX_RECORD with
its start time, pid and exact argument bytes), `restart_self` for an
application that restarts itself. Time-outs here are generous safety nets;
no test asserts on how fast something happened.

E2E_WRAPPER, when set, is a command prefix for every run of the program (a
memory checker, say). E2E_NO_LIVE_TARGETS=1 skips the cases that need the
program to hold a live process (wait for it, kill it, wait for the command
interpreter): valgrind 3.19 does not know pidfd_open, so under it every
process is held by number instead of by a pidfd.
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

# The suites share one finder of the processes a case started.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
from case_processes import marked_processes  # noqa: E402

LAZARIX = os.environ["E2E_LAZARIX"]
FIXTURES = os.environ["E2E_FIXTURES"]
RECORDER = os.path.join(FIXTURES, "recorder")
SLEEPER = os.path.join(FIXTURES, "sleeper")
RESTART_SELF = os.path.join(FIXTURES, "restart_self")
WRAPPER = shlex.split(os.environ.get("E2E_WRAPPER", ""))

needs_live_target = unittest.skipIf(
    os.environ.get("E2E_NO_LIVE_TARGETS") == "1",
    "needs a live process handle (E2E_NO_LIVE_TARGETS=1)")

HELP = (b"mandatory: -p <process id>\n"
        b"mandatory: -x <exe path>\n"
        b"optional: -a <exe argument>\n"
        b"optional: -c <cmd line>\n"
        b"optional: -t <timeout> (in ms)\n"
        b"optional: -f (force termination)\n"
        b"optional: -d (disable touch)\n")

RUN_LIMIT_S = 15  # a run that waits by mistake hangs into this and fails

# The exit code of a run in which every case that ran passed but some were
# skipped; ctest shows such a group as skipped, never as passed.
SKIPPED_EXIT = 77

def private_mounts_unavailable():
    """Why a mount namespace of a test's own cannot be made private here, or
    None. In a chroot the root is no mount point: its propagation cannot be
    changed, and a mount made there would reach the parent's mounts. Cases
    that need one are skipped there, and ctest shows them as not run."""
    if shutil.which("unshare") is None:
        return None  # the case itself fails, naming the missing tool
    probe = subprocess.run(["unshare", "--mount", "true"],
                           capture_output=True)
    message = probe.stderr.decode().strip()
    if probe.returncode != 0 and "propagation" in message:
        return "no private mount namespace here (a chroot?): " + message
    return None



def main():
    """unittest.main, with skipped cases made visible in the exit code."""
    result = unittest.main(module="__main__", exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED_EXIT if result.skipped else 0)


def ended_pid():
    """The identifier of a process that has ended and been reaped."""
    process = subprocess.Popen(["true"])
    process.wait()
    return str(process.pid)


class Record:
    """One line of the recorder: start time, pid and argv."""

    def __init__(self, line):
        start, pid, *words = line.split(b" ")
        self.start_ns = int(start)
        self.pid = int(pid)
        self.argv = [bytes.fromhex(w[1:].decode()) for w in words]

    @property
    def args(self):
        return self.argv[1:]


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="lazarix-e2e-")
        self.addCleanup(self.dir.cleanup)
        self.record_file = os.path.join(self.dir.name, "record")
        self.env = dict(os.environ, LAZARIX_RECORD=self.record_file)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def lazarix(self, *args, env=None):
        """Runs lazarix with `args` (str or bytes) in the test's directory."""
        return subprocess.run([*WRAPPER, LAZARIX, *args], capture_output=True,
                              cwd=self.dir.name, env=env or self.env,
                              timeout=RUN_LIMIT_S)

    def start_sleeper(self, duration):
        process = subprocess.Popen([SLEEPER, duration], stdout=subprocess.PIPE)
        self.addCleanup(self.stop, process)
        return process, process.stdout.readline().strip().decode()

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.kill()
        process.wait()
        process.stdout.close()

    def records(self):
        try:
            with open(self.record_file, "rb") as f:
                text = f.read()
        except FileNotFoundError:
            return []
        # A line still being written is not read yet.
        return [Record(line)
                for line in text[:text.rfind(b"\n") + 1].splitlines()]

    def forget_records(self):
        """Starts the record afresh, for the next case of a table."""
        if os.path.exists(self.record_file):
            os.remove(self.record_file)

    def launched_record(self, result):
        """The record of a run that ended cleanly with exit code 0."""
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        return self.wait_for_record()

    def wait_for_record(self):
        """The recorder's single run; launched programs are not our
        children, so the file is watched until it appears."""
        deadline = time.monotonic() + 10
        while not self.records() and time.monotonic() < deadline:
            time.sleep(0.02)
        records = self.records()
        self.assertEqual(len(records), 1, "the recorder ran once")
        return records[0]

    def launched_processes(self):
        """Live processes that carry this test's record file in their
        environment: whatever the test's runs of the program launched (the
        test's own sleepers are started without it)."""
        return marked_processes("LAZARIX_RECORD", self.record_file)

    def wait_for_launched_to_end(self):
        """Returns once everything the program launched has ended. The
        program has exited by now, and it starts what it launches before
        it exits, so afterwards nothing launched can still act."""
        deadline = time.monotonic() + RUN_LIMIT_S
        while self.launched_processes():
            self.assertLess(time.monotonic(), deadline,
                            "launched processes still running")
            time.sleep(0.01)

    def assert_not_launched(self):
        self.wait_for_launched_to_end()
        self.assertEqual(self.records(), [])

    def assert_launch_diagnostic(self, result):
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith(b"cannot launch "), lines[0])


class ShutdownTests(Case):
    @needs_live_target
    def test_target_that_ends_in_time_is_followed_by_the_launch(self):
        # Time-outs: plain; above poll()'s int range of milliseconds;
        # unbounded ("/t -1": its value runs on, but the conversion stops at
        # the space after -1). They come first, as a value runs past them.
        for timeout in [["-t", "10000"], ["-t", "4294967294"], ["/t", "-1"]]:
            with self.subTest(timeout=timeout):
                self.forget_records()
                sleeper, pid = self.start_sleeper("300")
                result = self.lazarix(*timeout, "-p", pid, "-x", RECORDER,
                                      "-a", 'one "two words" ; | $HOME *')
                record = self.launched_record(result)
                self.assertEqual(
                    record.args,
                    [b"one", b"two words", b";", b"|", b"$HOME", b"*"])
                done_ns = int(sleeper.stdout.readline().split()[1])
                self.assertGreaterEqual(record.start_ns, done_ns)

    @needs_live_target
    def test_target_that_outlives_the_timeout_is_reported(self):
        sleeper, pid = self.start_sleeper("never")
        result = self.lazarix("-p", pid, "-x", RECORDER, "-t", "300")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         b"Lazarix: Process shutdown failed or timed out\n")
        self.assertEqual(result.stdout, b"")
        self.assertIsNone(sleeper.poll(), "the target is still running")
        self.assert_not_launched()

    @needs_live_target
    def test_force_kills_the_target_and_launches(self):
        sleeper, pid = self.start_sleeper("never")
        result = self.lazarix("-p", pid, "-x", RECORDER, "-t", "300", "-f")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(sleeper.wait(timeout=RUN_LIMIT_S), -signal.SIGKILL)
        self.wait_for_record()

    def test_process_that_cannot_be_opened_launches_at_once(self):
        # "/t -1" waits without limit, so a run that waited would hang. The
        # value of "/t" runs on to the next " /", and the conversion stops at
        # the space after -1.
        for pid in [ended_pid(), "abc", "0", "-1", "4294967295"]:
            with self.subTest(pid=pid):
                self.forget_records()
                result = self.lazarix("/p", pid, "/t", "-1", "-x", RECORDER)
                self.launched_record(result)

    @needs_live_target
    def test_application_restarting_itself(self):
        restarter = subprocess.run(
            [RESTART_SELF, LAZARIX, "-x", RECORDER, "-a", "again", "-t",
             "10000"], capture_output=True, env=self.env, timeout=RUN_LIMIT_S)
        self.assertEqual(restarter.returncode, 0)
        exit_ns = int(restarter.stdout.split()[1])
        record = self.wait_for_record()
        self.assertEqual(record.args, [b"again"])
        self.assertGreaterEqual(record.start_ns, exit_ns)


class LaunchTests(Case):
    def test_argument_words_arrive_exactly(self):
        # The -a text is split as sh splits words, with no expansion and no
        # shell operators.
        table = [
            ("", []),
            ("plain  words\there", [b"plain", b"words", b"here"]),
            ("'single $quoted' \"double \\$ \\\" \\a\" back\\ slash",
             [b"single $quoted", b'double $ " \\a', b"back slash"]),
            ("'' \"\" glued'to'\"gether\"", [b"", b"", b"gluedtogether"]),
            ("#x a;b c|d e&f <g >h `i` $(j) ~ *.c",
             [b"#x", b"a;b", b"c|d", b"e&f", b"<g", b">h", b"`i`", b"$(j)",
              b"~", b"*.c"]),
            ("trailing\\", [b"trailing\\"]),
            (b"\xff\xfe caf\xc3\xa9 \xed\xa0\x80 '\x80 \xc0'",
             [b"\xff\xfe", b"caf\xc3\xa9", b"\xed\xa0\x80", b"\x80 \xc0"]),
        ]
        for text, words in table:
            with self.subTest(text=text):
                self.forget_records()
                result = self.lazarix("-p", "0", "-x", RECORDER, "-a", text)
                record = self.launched_record(result)
                self.assertEqual(record.argv[0], RECORDER.encode())
                self.assertEqual(record.args, words)

    def test_file_without_slash_is_searched_in_path(self):
        env = dict(self.env, PATH=FIXTURES + ":" + os.environ["PATH"])
        result = self.lazarix("-p", "0", "-x", "recorder", "-a", "x", env=env)
        self.assertEqual(self.launched_record(result).argv, [b"recorder", b"x"])

    def test_a_name_that_cannot_run_in_an_earlier_folder_is_passed_over(self):
        # Earlier PATH folders hold a "recorder" that is refused (EACCES):
        # a file without execute permission, a folder. The search goes on
        # to the one that runs, in both grammars.
        for name in ("no-x", "folder"):
            os.mkdir(self.path(name))
        with open(self.path("no-x/recorder"), "wb") as f:
            f.write(b"#!/bin/sh\n")
        os.chmod(self.path("no-x/recorder"), 0o644)
        os.mkdir(self.path("folder/recorder"))
        env = dict(self.env, PATH=":".join(
            [self.path("no-x"), self.path("folder"), FIXTURES, "/usr/bin"]))
        for args in (["-p", "0", "-x", "recorder", "-a", "x"],
                     ["--pid", ended_pid(), "--", "recorder", "x"]):
            with self.subTest(args=args):
                self.forget_records()
                result = self.lazarix(*args, env=env)
                self.assertEqual(self.launched_record(result).argv,
                                 [b"recorder", b"x"])

    def write_file(self, name, content, mode=0o644):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(content)
        os.chmod(path, mode)
        return path

    def test_failed_launches_print_one_diagnostic(self):
        # Each row: the options, the cause the line must end with, and
        # whether exec itself finds it (valgrind runs a spawn as a fork that
        # dies on the failed exec, so there the program cannot tell).
        document = self.write_file("notes.txt", b"not a program\n")
        garbage = self.write_file("garbage", b"\x00\x01\x02 no format", 0o755)
        plain = self.write_file("plain", b"#!/bin/sh\n")
        script = self.write_file("script", f"#!{plain}\n".encode(), 0o755)
        orphan = self.write_file("orphan", b"#!/no/such/sh\n", 0o755)
        os.symlink("loop-b", self.path("loop-a"))
        os.symlink("loop-a", self.path("loop-b"))
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        self.write_file("bin/tool", b"#!/bin/sh\n")
        env = dict(self.env, PATH="/usr/bin:/bin")  # no xdg-open stand-in
        missing = b"No such file or directory"
        denied = b"Permission denied"
        cases = [
            ("missing executable", ["-x", self.path("missing")], missing,
             False),
            ("missing in PATH", ["-x", "lazarix-no-such-program"], missing,
             False),
            ("unbalanced quote", ["-x", RECORDER, "-a", "'open"],
             b"unbalanced quote in the arguments", False),
            ("document, no xdg-open", ["-x", document],
             b"not an executable, and no xdg-open to open it", False),
            ("symbolic link loop", ["-x", self.path("loop-a")],
             b"Too many levels of symbolic links", False),
            ("path through a file", ["-x", document + "/app"],
             b"Not a directory", False),
            ("found in PATH, not executable", ["-x", "tool"], denied, False),
            ("unknown executable format", ["-x", garbage],
             b"Exec format error", True),
            ("interpreter not executable", ["-x", script], denied, True),
            ("interpreter missing", ["-x", orphan],
             b"No such file or directory (its interpreter or loader)", True),
        ]
        for name, args, cause, at_exec in cases:
            with self.subTest(name):
                run_env = dict(env, PATH=bin_dir + ":/usr/bin:/bin") if (
                    name.startswith("found in PATH")) else env
                result = self.lazarix("-p", "0", *args, env=run_env)
                if at_exec and WRAPPER:
                    self.assertEqual(result.returncode, 0)
                    continue
                self.assert_launch_diagnostic(result)
                self.assertTrue(result.stderr.endswith(b": " + cause + b"\n"),
                                result.stderr)
        self.assert_not_launched()

    def test_document_is_handed_to_xdg_open(self):
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        os.symlink(RECORDER, os.path.join(bin_dir, "xdg-open"))
        document = self.path("notes.txt")
        with open(document, "w") as f:
            f.write("not a program\n")
        env = dict(self.env, PATH=bin_dir + ":/usr/bin:/bin")
        result = self.lazarix("-p", "0", "-x", document, env=env)
        self.assertEqual(self.launched_record(result).argv,
                         [b"xdg-open", document.encode()])


class CommandStageTests(Case):
    @needs_live_target
    def test_command_finishes_before_the_launch(self):
        result = self.lazarix(
            "-p", "0", "-x", RECORDER,
            "-c", "sleep 0.3; date +%s%N > marker")
        record = self.launched_record(result)
        with open(self.path("marker")) as f:
            self.assertLessEqual(int(f.read()), record.start_ns)

    @needs_live_target
    def test_command_text(self):
        # Each row: the "/c" option, and what the marker must hold. It comes
        # last: a "-" value runs past "/c", and "/c" itself runs to the end.
        table = [
            # A value found through "/" ends at the next " /".
            (["/c", "echo", "one", ">marker", "/x", "two"], "one\n"),
            # A command that begins with '-' is no option of sh.
            (["/c", "-no-such-command 2>/dev/null; echo ran >marker"],
             "ran\n"),
        ]
        for options, content in table:
            with self.subTest(options=options):
                result = self.lazarix("-x", RECORDER, "-p", "0", *options)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                with open(self.path("marker")) as f:
                    self.assertEqual(f.read(), content)
                os.remove(self.path("marker"))

    def test_disable_touch_changes_nothing(self):
        result = self.lazarix("-p", ended_pid(), "-x", RECORDER, "-d")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        self.wait_for_record()


class MessageTests(Case):
    def test_help_is_printed_and_nothing_runs(self):
        # "--" alone in first place leaves the line to this grammar.
        for args in [["-h"], ["/?"], ["-H"], ["--", "-h"],
                     ["-p", ended_pid(), "-x", RECORDER, "-h"]]:
            with self.subTest(args=args):
                result = self.lazarix(*args)
                self.assertEqual(
                    (result.returncode, result.stdout, result.stderr),
                    (0, HELP, b""))
        self.assert_not_launched()

    def test_version(self):
        result = self.lazarix("--version")
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"lazarix 6.1.4 (6491)\n", b""))

    def test_missing_options_are_reported(self):
        table = [
            ([], b"Lazarix: Missing -p <process id>\n"),
            (["-x", RECORDER], b"Lazarix: Missing -p <process id>\n"),
            (["-p", "5"], b"Lazarix: Missing -x <executable>\n"),
            (["--", "-p"], b"Lazarix: Missing -p <process id>\n"),
        ]
        for args, message in table:
            with self.subTest(args=args):
                result = self.lazarix(*args)
                self.assertEqual(
                    (result.returncode, result.stdout, result.stderr),
                    (1, b"", message))

    def test_closed_output_fails_the_write_not_the_program(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = subprocess.run([*WRAPPER, LAZARIX, "-h"],
                                    stdout=write_end,
                                    stderr=subprocess.DEVNULL,
                                    timeout=RUN_LIMIT_S)
        finally:
            os.close(write_end)
        self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    main()
