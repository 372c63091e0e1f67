#!/usr/bin/env python3
"""The Python client's command lines, without starting anything: the long
options each keyword becomes, and the Windows command line, read back by
CommandLineToArgvW's rules (no Windows Python runs here).

  python_command_line_test.py MODULE_DIR [unittest names]
"""

import os
import sys
import unittest

lazarix = None  # imported from the folder given on the command line


def command_line_to_argv(line):
    """The words CommandLineToArgvW reads from `line`: the program name up
    to the next quote or blank, then each word with 2n backslashes before
    a quote giving n and a quote toggling, 2n+1 giving n and a literal
    quote, other backslashes literal."""
    words = []
    if line.startswith('"'):
        end = line.index('"', 1)
        words.append(line[1:end])
        i = end + 1
    else:
        i = 0
        while i < len(line) and line[i] not in " \t":
            i += 1
        words.append(line[:i])
    while True:
        while i < len(line) and line[i] in " \t":
            i += 1
        if i >= len(line):
            return words
        word, quoted = [], False
        while i < len(line) and (quoted or line[i] not in " \t"):
            backslashes = 0
            while i < len(line) and line[i] == "\\":
                backslashes += 1
                i += 1
            if i < len(line) and line[i] == '"':
                word.append("\\" * (backslashes // 2))
                if backslashes % 2:
                    word.append('"')
                else:
                    quoted = not quoted
                i += 1
            else:
                word.append("\\" * backslashes)
                if i < len(line) and (quoted or line[i] not in " \t"):
                    word.append(line[i])
                    i += 1
        words.append("".join(word))


class WindowsCommandLine(unittest.TestCase):
    PROGRAM = "C:\\Program Files\\Lazarix\\lazarix.exe"

    def test_words_as_written(self):
        # One row per rule: plain words stay bare, the rest are quoted.
        cases = [
            (["C:\\app\\lazarix.exe", "plain"], 'C:\\app\\lazarix.exe plain'),
            ([self.PROGRAM, "a b"], f'"{self.PROGRAM}" "a b"'),
            (["p", ""], 'p ""'),
            (["p", 'say "hi"'], 'p "say \\"hi\\""'),
            (["p", "tab\there"], 'p "tab\there"'),
            (["p", "C:\\dir\\"], "p C:\\dir\\"),
            (["p", "C:\\my dir\\"], 'p "C:\\my dir\\\\"'),
            (["p", 'a\\"b'], 'p "a\\\\\\"b"'),
            (["p", "-leading", "/h", "--"], "p -leading /h --"),
        ]
        for words, line in cases:
            with self.subTest(words=words):
                self.assertEqual(lazarix.windows_command_line(words), line)

    def test_nasty_words_read_back_exactly(self):
        words = [self.PROGRAM, "--pid", "42", "--", "C:\\App\\app.exe", "",
                 " ", "two words", 'say "hi"', '"', '\\"', "\\", "\\\\",
                 "C:\\dir\\", "C:\\my dir\\", "a\\\\b", 'x\\"y\\\\"z',
                 "-x", "/f",
                 "naïve ☃ 日本", "\t", "end\\\\"]
        line = lazarix.windows_command_line(words)
        self.assertEqual(command_line_to_argv(line), words)


class LongOptions(unittest.TestCase):
    def test_keywords_become_long_options(self):
        argv = ["/usr/bin/python3", "-m", "app", "--", "-x"]
        cases = [
            ({}, []),
            ({"timeout": 10}, ["--timeout", "10000ms"]),
            ({"timeout": 0.25}, ["--timeout", "250ms"]),
            ({"timeout": float("inf")}, ["--timeout", "infinite"]),
            ({"timeout": "5s"}, ["--timeout", "5s"]),
            ({"force": True, "grace": 3}, ["--force", "--grace", "3000ms"]),
            ({"before": "cp a b"}, ["--before", "cp a b"]),
            ({"keep_going": True}, ["--keep-going"]),
            ({"expect_running": 5, "rollback": "mv 'app.old' app"},
             ["--expect-running", "5000ms", "--rollback", "mv 'app.old' app"]),
            ({"expect_running": "5s"}, ["--expect-running", "5s"]),
            ({"touch_lock": True}, ["--touch-lock"]),
            ({"force": False, "keep_going": False}, []),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                self.assertEqual(
                    lazarix.command_arguments(argv, pid=7, **options),
                    ["--pid", "7", *expected, "--", *argv])

    def test_bad_values_are_refused_before_anything_starts(self):
        for options, error in (({"timeout": -1}, ValueError),
                               ({"timeout": float("nan")}, ValueError),
                               ({"grace": True}, TypeError),
                               ({"expect_running": -1}, ValueError),
                               ({"expect_running": [5]}, TypeError),
                               ({"timeout": None, "grace": [1]}, TypeError)):
            with self.subTest(options=options):
                with self.assertRaises(error):
                    lazarix.command_arguments(["app"], pid=7, **options)
        with self.assertRaises(ValueError):
            lazarix.command_arguments([], pid=7)
        with self.assertRaises(ValueError):
            lazarix.restart(["app"], armed_timeout=0)

    def test_durations_surely_meant_otherwise_are_refused(self):
        # The message names the unit: 0.01 was meant as 10 s, or 10 ms.
        for options, text in (
                ({"timeout": 0.01}, "timeout is in seconds: 0.01 s is less"),
                ({"grace": 0}, "grace is in seconds: 0 s is less"),
                ({"expect_running": 0.05},
                 "expect_running is in seconds: 0.05 s is less"),
                ({"timeout": 86401}, "timeout is in seconds: 86401 s is more "
                                     "than a day")):
            with self.subTest(options=options):
                with self.assertRaisesRegex(ValueError, text):
                    lazarix.command_arguments(["app"], pid=7, **options)
        self.assertEqual(lazarix.command_arguments(
            ["app"], pid=7, timeout=0.1, grace=86400)[2:6],
            ["--timeout", "100ms", "--grace", "86400000ms"])

    def test_the_exit_call_terminates_a_slow_exit(self):
        # It ends the process itself: an exit slower than the time-out is
        # terminated, not left in place with nothing started.
        calls = []
        real = lazarix.restart
        lazarix.restart = lambda *a, **k: calls.append(k) or sys.exit(9)
        try:
            for given, force in (({}, True), ({"force": False}, False)):
                with self.subTest(given=given):
                    with self.assertRaises(SystemExit):
                        lazarix.restart_and_exit(["app"], timeout=1, **given)
                    self.assertIs(calls.pop()["force"], force)
        finally:
            lazarix.restart = real

    def test_previous_pid(self):
        for value, pid in (("1234", 1234), ("", None), ("x", None),
                           (None, None)):
            with self.subTest(value=value):
                os.environ.pop("LAZARIX_PREVIOUS_PID", None)
                if value is not None:
                    os.environ["LAZARIX_PREVIOUS_PID"] = value
                self.assertEqual(lazarix.previous_pid(), pid)


class ArmedSignal(unittest.TestCase):
    def test_only_a_whole_ready_line_is_armed(self):
        cases = [
            (b"ready\n", True),
            (b"lazarix: note\nready\n", True),
            (b"lazarix: x already\n", False),
            (b"already\n", False),
            (b"ready", False),
            (b"not ready\n", False),
            (b"", False),
        ]
        for answer, armed in cases:
            with self.subTest(answer=answer):
                self.assertEqual(lazarix._is_armed(answer), armed)


if __name__ == "__main__":
    sys.path.insert(0, sys.argv[1])
    import lazarix  # noqa: E402,F811
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
