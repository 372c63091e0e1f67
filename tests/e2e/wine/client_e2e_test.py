#!/usr/bin/env python3
"""End-to-end cases of the C client (lazarix.h) and of the ready pipe passed
as a C runtime descriptor, for the Windows program under Wine.

header_client.exe (built from the header as C and as C++) restarts itself;
ready_parent.exe hands lazarix a pipe the way libuv does for Node.js. Run in
the session that wine_session.py started.
"""

import os
import re
import shutil
import subprocess
import time

from wine_session import PATHS, WineCase, main, read_log, windows_path

# Spaces, quotes, a leading '-', backslashes before a quote and at the end,
# and non-ASCII text.
WORDS = ["two words", 'say "hi"', "-leading", "--", "naïve café ∑ 日本",
         'a\\"b', "dir\\", "/f"]


class ClientTest(WineCase):

    def run_client(self, language, *, beside=True, **variables):
        """Runs the client from a folder whose name holds a space, with
        lazarix.exe beside it or not; returns its exit code and the report's
        (pid, text) pairs once every process of the case has ended."""
        folder = os.path.join(self.dir, "my app")
        os.makedirs(folder, exist_ok=True)
        client = os.path.join(folder, "client.exe")
        shutil.copy(PATHS[f"header_client_{language}"], client)
        if beside:
            shutil.copy(PATHS["lazarix"], os.path.join(folder, "lazarix.exe"))
        report = os.path.join(self.dir, f"report-{language}.txt")
        code = self.session.wine(client, windows_path(report), *WORDS,
                                 env=dict(self.env, **variables))
        self.wait_for_case_processes_to_end()
        return code, [(pid, text) for _, pid, text in read_log(report)]

    def test_restarts_with_its_own_words(self):
        for language in ("c", "cxx"):
            with self.subTest(language=language):
                code, lines = self.run_client(language)
                self.assertEqual(code, 0, lines)
                first, second = lines[0][0], lines[-1][0]
                self.assertNotEqual(first, second, lines)
                words = [f"word {w}" for w in WORDS]
                self.assertEqual([t for p, t in lines if p == first],
                                 ["start 1", *words, "returned 0\t"])
                # Told which process it replaced.
                self.assertEqual([t for p, t in lines if p == second],
                                 ["start 2", *words, f"previous {first}"])
                # The call returned before the successor started.
                self.assertEqual(lines[len(words) + 1][1], "returned 0\t")

    def test_failures_leave_the_application_running(self):
        missing = "C:\\no such folder\\lazarix.exe"
        for what, beside, variables, returned in [
            ("program missing", False, {"CLIENT_PROGRAM": missing},
             "returned -1\tcannot start lazarix: error 3"),
            ("program not found", False, {},
             "returned -1\tlazarix.exe not found beside this program or in "
             "PATH"),
            ("usage error", True, {"CLIENT_TIMEOUT": "5x"},
             "returned 125\tlazarix: invalid duration \"5x\" for '--timeout' "
             "(a whole number with ms, s or m, as in 500ms, 3s or 1m, or "
             "infinite)"),
        ]:
            for language in ("c", "cxx"):
                with self.subTest(what, language=language):
                    self.setUp()
                    code, lines = self.run_client(language, beside=beside,
                                                  **variables)
                    self.assertEqual(code, 3, lines)
                    texts = [t for _, t in lines]
                    self.assertEqual(texts[-2:], [returned, "alive"])
                    self.assertEqual(texts.count("start 1"), 1, texts)
                    self.assertNotIn("start 2", texts)


class GoneReaderTest(WineCase):

    def test_an_error_nobody_reads_goes_to_the_box(self):
        # A caller that captured standard error has exited once lazarix
        # held it: an error after that must not vanish into the pipe, it is
        # shown as without a stream. (Before the armed point no box is
        # shown: it would make lazarix look idle, that is armed.) Process 1
        # names nothing on Windows, so it counts as ended and the failing
        # command comes after the armed point.
        trace_path = os.path.join(self.dir, "relay.txt")
        with open(trace_path, "wb") as trace:
            code = subprocess.run(
                [PATHS["wine"], PATHS["broken_stderr"],
                 windows_path(PATHS["lazarix"]), "--pid", "1",
                 "--before", "exit 3", "--", self.recorder],
                env=dict(self.env, WINEDEBUG="-all,+relay"),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=trace, timeout=120).returncode
        self.assertEqual(code, 2)
        with open(trace_path, "rb") as trace:
            text = trace.read().decode("utf-8", "replace")
        box = re.search(r'Call user32\.MessageBoxW\([0-9a-f]+,[0-9a-f]+ '
                        r'L"lazarix: the --before command failed with exit '
                        r'code 3', text)
        self.assertTrue(box, "the error was shown in no message box")

    def test_an_error_before_the_armed_point_shows_no_box(self):
        trace_path = os.path.join(self.dir, "relay.txt")
        with open(trace_path, "wb") as trace:
            code = subprocess.run(
                [PATHS["wine"], PATHS["broken_stderr"],
                 windows_path(PATHS["lazarix"]), "--pid", "1", "--bogus"],
                env=dict(self.env, WINEDEBUG="-all,+relay"),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=trace, timeout=120).returncode
        self.assertEqual(code, 125)
        with open(trace_path, "rb") as trace:
            text = trace.read().decode("utf-8", "replace")
        self.assertNotIn("Call user32.MessageBoxW(", text)


class ReadyPipeTest(WineCase):

    def report_path(self, block):
        return os.path.join(self.dir, f"parent-{block}.txt")

    def run_parent(self, block, env=None):
        report = self.report_path(block)
        code = self.session.wine(
            PATHS["ready_parent"], windows_path(report), block,
            windows_path(PATHS["lazarix"]), "--", self.recorder, block,
            env=env or self.env)
        self.assertEqual(code, 0)
        lines = [entry[2] for entry in read_log(report)]
        entries = self.wait_for_log(self.record, 1)
        self.wait_for_case_processes_to_end()
        self.assertEqual([e[2] for e in entries],
                         [f"{self.recorder} {block}"])
        return lines

    def test_ready_on_the_descriptor_libuv_passes(self):
        # Directly, and from inside a job, where the copy outside it arms.
        for block in ("libuv", "libuv-job"):
            with self.subTest(block=block):
                self.setUp()
                self.assertEqual(self.run_parent(block), ["read ready\\n"])

    def test_a_malformed_block_is_ignored(self):
        # Nothing is written, and the relaunch goes on as without a pipe.
        for block in ("short", "too-many", "closed", "bad-handle",
                      "past-count"):
            with self.subTest(block=block):
                self.setUp()
                self.assertEqual(self.run_parent(block), ["read "])

    def test_a_handle_that_is_no_inherited_pipe_is_ignored(self):
        # The value names lazarix's own standard output, or a file: such a
        # value is carried on from elsewhere, and never written to.
        for block in ("stdout", "file"):
            with self.subTest(block=block):
                self.setUp()
                self.assertEqual(self.run_parent(block), ["read "])
        with open(self.report_path("file") + ".fd3", "rb") as f:
            self.assertEqual(f.read(), b"")

    def test_a_full_pipe_holds_the_signal_three_seconds_at_most(self):
        # Nobody reads: lazarix gives the line up, becomes input-idle and
        # goes on, and says so in the step log.
        log = os.path.join(self.dir, "steps.log")
        started = time.monotonic()
        lines = self.run_parent(
            "full", env=dict(self.env, LAZARIX_LOG=windows_path(log)))
        self.assertEqual(lines, ["idle 0"])
        self.assertGreaterEqual(time.monotonic() - started, 3)
        with open(log, encoding="utf-8") as f:
            self.assertIn("ready: no room for the line within 3000 ms; going "
                          "on as if nobody waited", f.read())

    def test_errors_before_the_armed_point_are_on_the_pipe(self):
        # The reason reaches a caller that reads the pipe to its end.
        report = self.report_path("libuv")
        code = self.session.wine(
            PATHS["ready_parent"], windows_path(report), "libuv",
            windows_path(PATHS["lazarix"]), "--", "no-such-program-anywhere",
            env=self.env)
        self.assertEqual(code, 0)
        lines = [entry[2] for entry in read_log(report)]
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(
            lines[0], r'^read lazarix: "no-such-program-anywhere": not found; '
            r"process \d+ was left alone and nothing was started\\n$")
        self.assertEqual(read_log(self.record), [])


if __name__ == "__main__":
    main()
