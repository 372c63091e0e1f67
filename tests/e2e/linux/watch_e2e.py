#!/usr/bin/env python3
"""End-to-end tests of --expect-running and --rollback with the Linux
program against real processes: a new instance that survives the watch, one
that exits at once (with an exit code, or killed by a signal), reported
with and without a roll-back, a roll-back that brings back a version that
runs and one that fails; the caller let go at "ready" whatever the watch
takes; the step log naming each stage; and --explain telling both.

Shares the fixtures and helpers of check_first_e2e.py.
"""

import os
import re
import time
import unittest

import lazarix_e2e as e2e
from check_first_e2e import CheckCase
from lazarix_e2e import WRAPPER, ended_pid

# A version that runs for a while, then ends by itself; and versions that
# die at once.
RUNS = "#!/bin/sh\nexec sleep 3\n"
EXITS_3 = "#!/bin/sh\nexit 3\n"
SEGFAULTS = "#!/bin/sh\nkill -SEGV $$\n"


@unittest.skipIf(WRAPPER, "the watch's child is not seen under a wrapper")
class ExpectRunningTests(CheckCase):
    def write(self, name, text):
        path = self.path(name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def run_app(self, *options, log=None):
        env = dict(self.env, LAZARIX_LOG=log) if log else self.env
        start = time.monotonic()
        result = self.run_with_ready("--pid", ended_pid(), *options, "--",
                                     "./app", env=env)
        self.addCleanup(self.wait_for_launched_to_end)
        return result, time.monotonic() - start

    def test_the_new_instance_is_watched_and_its_end_reported(self):
        table = [
            (RUNS, 0, rb"^$"),
            (EXITS_3, 4,
             rb'^lazarix: "\./app" \(process \d+\) ended within 1000 ms '
             rb'with exit code 3\n$'),
            (SEGFAULTS, 4,
             rb'^lazarix: "\./app" \(process \d+\) ended within 1000 ms, '
             rb'killed by signal 11\n$'),
        ]
        for app, code, message in table:
            with self.subTest(app=app):
                self.write("app", app)
                (returncode, out, err, signal), _ = self.run_app(
                    "--expect-running", "1s")
                # The caller was let go at once, whatever came after.
                self.assertEqual(signal, b"ready\n")
                self.assertEqual(returncode, code, err)
                self.assertRegex(err, message)

    def test_a_roll_back_brings_back_a_version_that_runs(self):
        # The pattern of the man page: the new version dies at once, and
        # the old one comes back.
        self.write("app", RUNS)
        self.write("app.new", EXITS_3)
        log = self.path("log")
        (returncode, out, err, signal), _ = self.run_app(
            "--before", "mv app app.old && mv app.new app",
            "--expect-running", "1s", "--rollback", "mv app.old app",
            log=log)
        self.assertEqual(signal, b"ready\n")
        self.assertEqual(returncode, 5, err)
        self.assertRegex(
            err, rb'^lazarix: "\./app" \(process \d+\) ended within 1000 ms '
                 rb'with exit code 3; rolled back: "\./app" \(process \d+\) '
                 rb'is running\n$')
        with open(self.path("app")) as f:
            self.assertEqual(f.read(), RUNS)
        with open(log, "rb") as f:
            stages = [re.sub(rb"^\S+ \d+ ", b"", line).split(b":")[0]
                      for line in f.read().splitlines()]
        self.assertEqual(
            [s for s in stages if s in (b"launch", b"watch", b"rollback")],
            [b"launch", b"watch", b"rollback", b"launch", b"watch",
             b"rollback"], stages)

    def test_a_roll_back_that_fails_is_reported(self):
        table = [
            ("true", rb'; the roll-back failed: "\./app" \(process \d+\) '
                     rb'ended within 1000 ms with exit code 3\n$'),
            ("false", rb"; the roll-back failed: the --rollback command "
                      rb"failed with exit code 1\n$"),
            ("rm app", rb'; the roll-back failed: "\./app" not found\n$'),
        ]
        for rollback, message in table:
            with self.subTest(rollback=rollback):
                self.write("app", EXITS_3)
                (returncode, out, err, signal), _ = self.run_app(
                    "--expect-running", "1s", "--rollback", rollback)
                self.assertEqual(signal, b"ready\n")
                self.assertEqual(returncode, 6, err)
                self.assertRegex(err, message)

    def test_explain_tells_both(self):
        self.write("app", RUNS)
        result = self.lazarix("--explain", "--pid", "1", "--expect-running",
                              "5s", "--rollback", "mv app.old app", "--",
                              "./app")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"--expect-running: \"5s\" (argument 3) = 5000 ms\n",
                      result.stdout)
        self.assertIn(b"--rollback: \"mv app.old app\" (argument 5)\n",
                      result.stdout)
        self.assertIn(
            b"; then watch it for 5000 ms: if it ends within that time, run "
            b"\"mv app.old app\" through the command interpreter, start "
            b"\"./app\" once more and watch it again (exit 5 when it runs, 6 "
            b"when not)\n", result.stdout)


if __name__ == "__main__":
    e2e.main()
