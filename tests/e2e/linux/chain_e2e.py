#!/usr/bin/env python3
"""End-to-end tests of the check before "ready" that follows the chain the
kernel follows, with the Linux program against real processes: a script's
"#!" interpreter (missing, not executable, on a noexec mount, with a CRLF
line end, too deep a chain) and an ELF program's loader are checked like
the executable, and a refusal comes before "ready" with a live target left
untouched; sound scripts and programs are still handed over; --explain
says the same; the effective user decides, not the real one; and this
program's own file is never its successor.

Shares the fixtures and helpers of check_first_e2e.py. The noexec and
mixed-user cases need root (and unshare for the first).
"""

import os
import shutil
import struct
import subprocess
import unittest

import lazarix_e2e as e2e
from check_first_e2e import CheckCase
from lazarix_e2e import FIXTURES, LAZARIX, RECORDER, WRAPPER

AS_IDS = os.path.join(FIXTURES, "as_ids")
NOBODY = 65534
# A build with the address and undefined-behaviour sanitizers.
with open(LAZARIX, "rb") as program:
    SANITIZED = b"__asan_init" in program.read()


def loader_span(program):
    """Where an ELF64 program's PT_INTERP loader name lies: (offset,
    length without its NUL)."""
    header = program[:64]
    table, = struct.unpack_from("<Q", header, 32)
    size, count = struct.unpack_from("<HH", header, 54)
    for i in range(count):
        kind, = struct.unpack_from("<I", program, table + i * size)
        if kind == 3:
            offset, = struct.unpack_from("<Q", program, table + i * size + 8)
            length, = struct.unpack_from("<Q", program, table + i * size + 32)
            return offset, length - 1
    raise AssertionError("no PT_INTERP")


class ChainCase(CheckCase):
    def write(self, name, content, mode=0o755):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(content)
        os.chmod(path, mode)
        return path

    def without_loader(self, name):
        """The recorder, its loader renamed to one that is not there."""
        with open(RECORDER, "rb") as f:
            program = bytearray(f.read())
        offset, length = loader_span(program)
        missing = b"/nonexistent-loader".ljust(length, b"x")
        program[offset:offset + length] = missing
        self.write(name, bytes(program))
        return missing

    def assert_refused(self, pid, sleeper, executable, code, reason,
                       *extra):
        returncode, out, err, signal = self.run_with_ready(
            "--pid", pid, "--timeout", "infinite", "--force", *extra, "--",
            executable)
        self.assertEqual(returncode, code, err)
        # No "ready": the line that tells why, then end-of-file.
        self.assertEqual(signal, err)
        self.assertIn(reason, err)
        self.assertIsNone(sleeper.poll(), "the target was touched")


@e2e.needs_live_target
@unittest.skipIf(WRAPPER, "exec failures are not seen under a wrapper")
class InterpreterTests(ChainCase):
    def test_an_interpreter_that_cannot_run_is_refused_before_ready(self):
        self.write("sh-not-x", b"#!/bin/sh\n", 0o644)
        self.write("missing.sh", b"#!/nonexistent/interpreter\n")
        self.write("crlf.sh", b"#!/bin/sh\r\nexit 0\r\n")
        self.write("not-x.sh", f"#!{self.path('sh-not-x')}\n".encode())
        loader = self.without_loader("no-loader")
        # Six scripts, each the interpreter of the next: one more than the
        # kernel follows.
        self.write("deep0", f"#!/bin/sh\nexec {RECORDER}\n".encode())
        for level in range(1, 6):
            self.write(f"deep{level}",
                       f"#!{self.path(f'deep{level - 1}')}\n".encode())
        sleeper, pid = self.live_target()
        table = [
            ("./missing.sh", 127, b'"./missing.sh": its interpreter '
             b'"/nonexistent/interpreter" was not found'),
            # The kernel looks for "/bin/sh\r".
            ("./crlf.sh", 127, b'"./crlf.sh": its interpreter '
             b'"/bin/sh\\u000D" was not found'),
            ("./not-x.sh", 126, b'cannot run "./not-x.sh": its interpreter "'
             + self.path("sh-not-x").encode() +
             b'" cannot be started: permission denied'),
            ("./no-loader", 127, b'"./no-loader": its interpreter "'
             + loader + b'" was not found'),
            ("./deep5", 126, b'cannot run "./deep5": its interpreter "'
             + self.path("deep0").encode() +
             b'" cannot be started: not an executable format'),
        ]
        for executable, code, reason in table:
            with self.subTest(executable=executable):
                self.assert_refused(pid, sleeper, executable, code, reason)
        self.assert_not_launched()

    def test_sound_scripts_and_programs_are_handed_over(self):
        script = f"#!/bin/sh\nexec {RECORDER} \"$@\"\n".encode()
        # Five levels of scripts, as deep as the kernel follows.
        self.write("deep0", script)
        for level in range(1, 5):
            self.write(f"deep{level}",
                       f"#!{self.path(f'deep{level - 1}')} -x\n".encode())
        for executable in ("./deep0", "./deep4", RECORDER):
            with self.subTest(executable=executable):
                returncode, out, err, signal = self.run_with_ready(
                    "--pid", e2e.ended_pid(), "--", executable, "word")
                self.assertEqual((returncode, err, signal),
                                 (0, b"", b"ready\n"))
                self.assertEqual(self.wait_for_record().args[-1], b"word")
                self.forget_records()

    def test_explain_tells_the_same(self):
        self.write("crlf.sh", b"#!/bin/sh\r\nexit 0\r\n")
        loader = self.without_loader("no-loader")
        self.write("sound.sh", f"#!/bin/sh\nexec {RECORDER}\n".encode())
        table = [
            ("./crlf.sh", b': its interpreter "/bin/sh\\u000D" was not '
             b'found; a run stops here, before letting the caller go (exit '
             b'127)'),
            ("./no-loader", b': its interpreter "' + loader + b'" was not '
             b'found; a run stops here, before letting the caller go (exit '
             b'127)'),
            ("./sound.sh", b' found at "./sound.sh", can be started'),
        ]
        for executable, told in table:
            with self.subTest(executable=executable):
                result = self.lazarix("--explain", "--pid", "1", "--",
                                      executable)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b"executable now: \"" + executable.encode() +
                              b"\"" + told + b"\n", result.stdout)
        self.assert_not_launched()

    def test_an_interpreter_on_a_noexec_mount_is_refused(self):
        self.assertEqual(os.geteuid(), 0, "needs root to mount")
        self.assertIsNotNone(shutil.which("unshare"), "needs unshare")
        reason = e2e.private_mounts_unavailable()
        if reason:
            self.skipTest(reason)
        sleeper, pid = self.live_target()
        os.mkdir(self.path("mount"))
        self.write("app", f"#!{self.path('mount')}/sh\n".encode())
        result = subprocess.run(
            ["unshare", "--mount", "sh", "-c",
             'mount -t tmpfs -o noexec none mount && cp /bin/sh mount/sh && '
             'exec "$0" --pid "$1" --force -- ./app', LAZARIX, pid],
            capture_output=True, cwd=self.dir.name, env=self.env,
            timeout=e2e.RUN_LIMIT_S)
        self.assertEqual(result.returncode, 126, result.stderr)
        self.assertIn(b'cannot run "./app": its interpreter "' +
                      self.path("mount/sh").encode() +
                      b'" cannot be started: permission denied',
                      result.stderr)
        self.assertIsNone(sleeper.poll(), "the target was touched")
        self.assert_not_launched()


@e2e.needs_live_target
@unittest.skipIf(WRAPPER, "exec failures are not seen under a wrapper")
class EffectiveUserTests(ChainCase):
    # The kernel runs a file for the effective user: a check for the real
    # one arms for a launch that fails, or refuses one that would work.
    def setUp(self):
        super().setUp()
        self.assertEqual(os.geteuid(), 0, "needs root to change users")
        # Others may pass through the folder; the files decide.
        os.chmod(self.dir.name, 0o755)
        # The owner alone may run it. A program, not a script: a shell may
        # drop an effective user that differs from the real one.
        shutil.copy(RECORDER, self.path("app"))
        os.chmod(self.path("app"), 0o700)

    def run_as(self, real, effective, pid):
        return subprocess.run(
            [AS_IDS, str(real), str(effective), LAZARIX, "--pid", pid,
             "--", "./app"], capture_output=True, cwd=self.dir.name,
            env=self.env, timeout=e2e.RUN_LIMIT_S)

    # Real and effective users that differ make the program undumpable; a
    # sanitizer build's leak check cannot read such a process and ends it
    # with a fatal error of its own, whatever its options say.
    @unittest.skipIf(SANITIZED, "a sanitizer's leak check cannot run in a "
                     "process whose effective user is not its real one")
    def test_an_effective_user_who_may_not_run_it_is_refused(self):
        sleeper, pid = self.live_target()
        result = self.run_as(0, NOBODY, pid)
        self.assertEqual(result.returncode, 126, result.stderr)
        self.assertIn(b'cannot run "./app": permission denied', result.stderr)
        self.assertIsNone(sleeper.poll(), "the target was touched")
        self.assert_not_launched()

    def test_an_effective_user_who_may_run_it_is_handed_over(self):
        result = self.run_as(NOBODY, 0, e2e.ended_pid())
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.wait_for_record()


@e2e.needs_live_target
@unittest.skipIf(WRAPPER, "exec failures are not seen under a wrapper")
class ThisProgramTests(ChainCase):
    def test_this_program_is_never_its_successor(self):
        os.mkdir(self.path("bin"))
        os.symlink(LAZARIX, self.path("bin/lazarix"))
        os.link(LAZARIX, self.path("hard-link")) if os.stat(
            LAZARIX).st_dev == os.stat(self.dir.name).st_dev else None
        self.write("self.sh", f"#!{LAZARIX}\n".encode())
        sleeper, pid = self.live_target()
        table = ["/proc/self/exe", "/proc/thread-self/exe",
                 self.path("bin/lazarix"), "./self.sh"]
        if os.path.exists(self.path("hard-link")):
            table.append("./hard-link")
        for executable in table:
            with self.subTest(executable=executable):
                self.assert_refused(
                    pid, sleeper, executable, 126,
                    b": it is Lazarix itself, which would start without a "
                    b"request; process " + pid.encode() +
                    b" was left alone and nothing was started\n")
        # Found in PATH under its own name.
        env = dict(self.env, PATH=self.path("bin"))
        result = self.lazarix("--pid", pid, "--", "lazarix", env=env)
        self.assertEqual(result.returncode, 126, result.stderr)
        self.assertIn(b'cannot run "lazarix": it is Lazarix itself',
                      result.stderr)
        self.assertIsNone(sleeper.poll(), "the target was touched")


if __name__ == "__main__":
    e2e.main()
