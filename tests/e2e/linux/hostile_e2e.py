#!/usr/bin/env python3
"""End-to-end tests of the Linux program against hostile and odd input.

Very long command lines, bytes that are not UTF-8, identifiers that must not
name any process, the caller's own parent as the target, and file names and
texts full of shell syntax. Whatever the input, the program exits with 0 or
1 (never a signal or a sanitizer report), signals nothing but the named live
process, and runs a shell only for the interpreter "Cmd" with "/c" (the -c
command, or an -x Cmd -a "/c ..." that asks for it by name).

Shares the fixtures, the runner and its environment switches (E2E_WRAPPER,
E2E_NO_LIVE_TARGETS) with lazarix_e2e.py.
"""

import ctypes
import os
import signal
import subprocess
import time
import unittest

import lazarix_e2e as e2e
from lazarix_e2e import LAZARIX, RECORDER, SLEEPER, WRAPPER

MIB = 1 << 20
# The kernel's limit on one argument, its terminating zero included.
MAX_ARG_STRLEN = 128 << 10
# Room the 1 MiB cases need for the program's and the recorder's argument
# lists: the text, a pointer per word and the environment.
ARG_ROOM = 3 * MIB // 2
PR_SET_CHILD_SUBREAPER = 36


def filler_words(length, width):
    """Words of `width` digits whose text, joined by single spaces, is
    exactly `length` characters long (the last word may be shorter)."""
    count = length // (width + 1) + 1
    text = " ".join(f"{i:0{width}d}" for i in range(count))[:length]
    if text.endswith(" "):  # trailing white space is trimmed from a value
        text = text[:-1] + "z"
    return text.split(" ")


def as_arguments(words, limit=64 << 10):
    """Groups words into arguments of at most `limit` characters. The program
    joins its arguments with single spaces, so it sees the same text."""
    arguments, group, size = [], [], 0
    for word in words:
        if group and size + 1 + len(word) > limit:
            arguments.append(" ".join(group))
            group, size = [], -1
        group.append(word)
        size += 1 + len(word)
    arguments.append(" ".join(group))
    return arguments


class HostileCase(e2e.Case):
    def run_clean(self, *args, env=None):
        """Runs the program and checks that it ended by itself, with 0 or 1,
        and without a sanitizer's report."""
        result = self.lazarix(*args, env=env)
        self.assertIn(result.returncode, (0, 1), result.stderr[-2000:])
        for marker in (b"Sanitizer", b"runtime error:"):
            self.assertNotIn(marker, result.stderr)
        return result

    def assert_launched(self, result, args):
        self.assertEqual(self.launched_record(result).args, args)

    def start_sentinel(self, new_session):
        """A process no run may touch: a sleeper in this process group, or
        in a session of its own."""
        process = subprocess.Popen([SLEEPER, "never"], stdout=subprocess.PIPE,
                                   start_new_session=new_session)
        self.addCleanup(self.stop, process)
        return process, int(process.stdout.readline())

    def assert_alive(self, processes):
        for process in processes:
            self.assertIsNone(process.poll(), f"pid {process.pid} was hit")


class LongCommandLineTests(HostileCase):
    def launch_args(self):
        return ["-p", "0", "-x", RECORDER, "-a"]

    def words_to_fill(self, total, width):
        """Words that bring the command line of launch_args() to `total`."""
        used = len(" ".join(self.launch_args())) + 1
        return filler_words(total - used, width)

    def test_long_argument_text_arrives_or_fails_cleanly(self):
        # Each row: what -a carries, and the words the recorder must get, or
        # None where no launch can carry them (one diagnostic, exit 0).
        one_mib_words = self.words_to_fill(MIB, 63)
        quoted = ["'" + one_mib_words[0], *one_mib_words[1:-1],
                  one_mib_words[-1] + "'"]
        table = [
            ("32767 characters of words", self.words_to_fill(32767, 7),
             self.words_to_fill(32767, 7)),
            ("32767 characters in one word",
             ["w" * (32767 - len(" ".join(self.launch_args())) - 1)],
             ["w" * (32767 - len(" ".join(self.launch_args())) - 1)]),
            ("the longest single argument", ["w" * (MAX_ARG_STRLEN - 1)],
             ["w" * (MAX_ARG_STRLEN - 1)]),
            ("1 MiB of words", one_mib_words, one_mib_words),
            ("1 MiB in one quoted word", quoted, None),
        ]
        for name, text, words in table:
            with self.subTest(name):
                if len(" ".join(text)) > MIB // 2 and (
                        os.sysconf("SC_ARG_MAX") < ARG_ROOM):
                    self.skipTest("argument space below 1.5 MiB")
                self.forget_records()
                result = self.run_clean(*self.launch_args(),
                                        *as_arguments(text))
                if words is None and WRAPPER:
                    # valgrind runs the spawn as a fork and dies on the failed
                    # exec there, so the failure never reaches the program.
                    self.assertEqual(result.returncode, 0)
                    self.assert_not_launched()
                elif words is None:
                    self.assert_launch_diagnostic(result)
                    self.assert_not_launched()
                else:
                    self.assert_launched(result, [w.encode() for w in words])

    def test_megabyte_of_option_noise(self):
        # Each row: a command line of 1 MiB or more, the expected exit code
        # and output, and whether the recorder runs.
        if os.sysconf("SC_ARG_MAX") < ARG_ROOM:
            self.skipTest("argument space below 1.5 MiB")
        n = MIB // 4
        missing_p = b"Lazarix: Missing -p <process id>\n"
        launch = ["-p", "0", "-x", RECORDER]
        blanks = [" " * ((64 << 10) - 1)] * 16  # 1 MiB, joined
        table = [
            ("-p without value, repeated", ["-p"] * (MIB // 3 + 1), 1, b"",
             missing_p, False),
            ("/p / repeated", ["/p /"] * n + ["-x", RECORDER], 1, b"",
             missing_p, False),
            ("-pa repeated", ["-pa"] * n + launch, 0, b"", b"", True),
            ("blanks before the value", ["-p", *blanks, "0", "-x", RECORDER],
             0, b"", b"", True),
            ("blanks after -a", [*launch, "-a", *blanks], 0, b"", b"", True),
            ("help after a megabyte", launch + ["w"] * (MIB // 2) + ["-h"],
             0, e2e.HELP, b"", False),
            ("-x with a path over 1 MiB", ["-p", "0", "-x"] + ["/a b"] * n, 0,
             b"", None, False),
        ]
        for name, raw, code, stdout, stderr, launched in table:
            with self.subTest(name):
                self.forget_records()
                result = self.run_clean(*as_arguments(raw))
                if stderr is None:
                    self.assert_launch_diagnostic(result)
                else:
                    self.assertEqual(
                        (result.returncode, result.stdout, result.stderr),
                        (code, stdout, stderr))
                if launched:
                    self.assertEqual(self.wait_for_record().args, [])
                else:
                    self.assert_not_launched()


class EncodingTests(HostileCase):
    def test_bytes_that_are_not_utf8_round_trip(self):
        # Each name is both the file run (a link to the recorder, so it
        # arrives as argv[0]) and a word of -a, bare and in quotes.
        names = [
            b"\xff",  # never valid
            b"\x80",  # lone continuation byte
            b"trunc\xe2\x82",  # truncated 3-byte sequence
            b"trunc\xf0\x9f\x98",  # truncated 4-byte sequence
            b"\xc0\xaf",  # overlong "/"
            b"\xe0\x80\xaf",  # overlong "/", 3 bytes
            b"\xed\xa0\x80",  # encoded high surrogate
            b"\xed\xb2\x80",  # encoded U+DC80, where escapes live
            b"\xed\xa0\xbd\xed\xb8\x80",  # a surrogate pair, encoded apart
            b"\xf4\x90\x80\x80",  # above U+10FFFF
            b"\xf8\x88\x80\x80\x80",  # 5-byte form
            b"\xf0\x90\x82\x80",  # U+10080: its low surrogate is U+DC80
            b"\xf0\x90\x80\x80\x80",  # valid, then a stray continuation
            b"caf\xc3\xa9\xff\xe2\x82\xac",  # valid and invalid mixed
        ]
        for name in names:
            with self.subTest(name=name):
                self.forget_records()
                link = os.path.join(self.dir.name.encode(), b"r" + name)
                os.symlink(RECORDER, link)
                result = self.run_clean("-p", "0", "-x", link, "-a",
                                        name + b" '" + name + b"'")
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                record = self.wait_for_record()
                self.assertEqual(record.argv, [link, name, name])


class IdentifierTests(HostileCase):
    def test_identifiers_that_name_no_process(self):
        # None of these opens a process: each run goes straight to the
        # launch, kills nothing with -f, and would hang into the run limit
        # with a long -t if it waited for anything.
        sentinels = [self.start_sentinel(False), self.start_sentinel(True)]
        s = sentinels[0][1]
        reaped = e2e.ended_pid()
        table = [
            ("zero", ["-p", "0"]),
            ("minus one", ["/p", "-1"]),
            ("all 32 bits set", ["-p", "4294967295"]),
            ("beyond 32 bits", ["-p", "99999999999"]),
            ("most negative", ["/p", "-2147483648"]),
            ("leading junk", ["-p", f"x{s}"]),
            ("hexadecimal", ["-p", f"0x{s}"]),
            ("a live pid plus 2**32", ["-p", str(s + (1 << 32))]),
            ("a live pid minus 2**32", ["/p", str(s - (1 << 32))]),
            ("a live pid negated", ["/p", f"-{s}"]),
            ("a reaped child", ["-p", reaped]),
        ]
        for name, pid_option in table:
            with self.subTest(name):
                if name == "a reaped child" and os.path.exists(
                        f"/proc/{reaped}"):
                    self.skipTest(f"pid {reaped} was reused at once")
                for timing in (["-t", "100", "-f"], ["-t", "600000"]):
                    self.forget_records()
                    result = self.run_clean(*pid_option, "-x", RECORDER,
                                            *timing)
                    self.assert_launched(result, [])
                self.assert_alive(p for p, _ in sentinels)


@e2e.needs_live_target
class CallerParentTests(HostileCase):
    # The target is the shell that started the program: with -f the shell
    # is killed and the launch follows; without, the wait times out.

    def shell(self, script):
        env = dict(self.env, RECORDER=RECORDER)
        return subprocess.Popen(["sh", "-c", script, "sh", *WRAPPER, LAZARIX],
                                stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.dir.name,
                                env=env)

    def test_force_kills_the_calling_shell_only(self):
        sentinels = [self.start_sentinel(False), self.start_sentinel(True)]
        # The program outlives its killed parent; as subreaper this process
        # inherits it and can read its exit status.
        libc = ctypes.CDLL(None, use_errno=True)
        self.assertEqual(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0)
        self.addCleanup(libc.prctl, PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)
        shell = self.shell('"$@" -p $$ -x "$RECORDER" -t 1000 -f '
                           '>out 2>err & echo $!; wait $!; echo survived')
        with shell:
            pid_line = shell.stdout.readline()
            self.assertTrue(pid_line, "the shell died before naming its child")
            self.assertEqual(shell.wait(timeout=e2e.RUN_LIMIT_S),
                             -signal.SIGKILL)
            self.assertEqual(shell.stdout.read(), b"")
        _, status = os.waitpid(int(pid_line), 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        for name in ("out", "err"):
            with open(self.path(name), "rb") as f:
                self.assertEqual(f.read(), b"")
        record = self.wait_for_record()
        self.assertEqual(record.args, [])
        try:
            os.waitpid(record.pid, 0)  # handed to this process, too
        except ChildProcessError:
            pass
        self.assert_alive(p for p, _ in sentinels)

    def test_without_force_the_wait_for_the_caller_times_out(self):
        shell = self.shell(
            '"$@" -p $$ -x "$RECORDER" -t 200; echo "exit $?"')
        out, err = shell.communicate(timeout=e2e.RUN_LIMIT_S)
        self.assertEqual((shell.returncode, out, err),
                         (0, b"exit 1\n",
                          b"Lazarix: Process shutdown failed or timed out\n"))
        self.assert_not_launched()


class ShellSyntaxTests(HostileCase):
    def files(self):
        return set(os.listdir(self.dir.name)) - {"record"}

    def test_file_name_full_of_shell_syntax_is_only_a_file_name(self):
        name = ("run; echo pwned | touch pwned & $(touch pwned) "
                "`touch pwned` 'q' \"dq\" *.sh")
        script = self.path(name)
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nexec "{RECORDER}" "$0" "$@"\n')
        os.chmod(script, 0o755)
        text = "$(touch pwned) `touch pwned` ; touch pwned && touch >pwned"
        words = [b"$(touch", b"pwned)", b"`touch", b"pwned`", b";", b"touch",
                 b"pwned", b"&&", b"touch", b">pwned"]
        path_env = dict(self.env, PATH=self.dir.name + ":/usr/bin:/bin")
        for how, file, env in [("by path", script, None),
                               ("found in PATH", name, path_env)]:
            with self.subTest(how):
                self.forget_records()
                result = self.run_clean("-p", "0", "-x", file, "-a", text,
                                        env=env)
                self.assert_launched(result, [script.encode(), *words])
                self.assert_not_launched_more()
                self.assertEqual(self.files(), {name})

    def assert_not_launched_more(self):
        self.wait_for_launched_to_end()
        self.assertEqual(len(self.records()), 1)

    def test_cmd_is_the_interpreter_for_any_launch(self):
        # As the Windows shell resolves "Cmd" whoever asks, -x Cmd with
        # "/c <text>" runs /bin/sh -c <text>, handed off like any launch.
        # Without "/c " it is a file name like any other.
        result = self.run_clean("-p", "0", "-x", "Cmd", "-a",
                                "/c touch marker")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        deadline = time.monotonic() + 10
        while self.files() != {"marker"} and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.files(), {"marker"})
        os.remove(self.path("marker"))
        result = self.run_clean("-p", "0", "-x", "Cmd", "-a", "touch marker",
                                env=dict(self.env, PATH="/usr/bin:/bin"))
        self.assert_launch_diagnostic(result)
        self.wait_for_launched_to_end()
        self.assertEqual(self.files(), set())

    def test_only_c_reaches_a_shell(self):
        # Each row: the options after "-p 0", whether the recorder runs, and
        # the files that must exist afterwards.
        table = [
            (["-x", "echo hi > out"], False, set()),
            (["-x", "touch marker; touch out"], False, set()),
            (["-x", RECORDER, "-a", "hi > out; touch marker | touch out"],
             True, set()),
            (["-x", RECORDER, "-c", "touch marker"], True, {"marker"}),
        ]
        for options, launched, files in table:
            with self.subTest(options=options):
                self.forget_records()
                result = self.run_clean("-p", "0", *options)
                self.assertEqual(result.returncode, 0)
                if launched:
                    self.assertEqual(result.stderr, b"")
                    self.wait_for_record()
                else:
                    self.assert_launch_diagnostic(result)
                    self.assert_not_launched()
                # The interpreter is waited for only where the program can
                # hold it; elsewhere it may still be running.
                self.wait_for_launched_to_end()
                self.assertEqual(self.files(), files)
                for file in files:
                    os.remove(self.path(file))


if __name__ == "__main__":
    e2e.main()
