#!/usr/bin/env python3
"""End-to-end cases of the front door for the Windows program under Wine:
argument words reach the successor exactly, --grace closes a window with
WM_CLOSE, and a console program that starts lazarix gets its explanations
and usage errors. Run in the session that wine_session.py started."""

import os
import shutil
import subprocess
import tempfile
import time

from wine_session import (PATHS, WINE_TIMEOUT, WineCase, WineSession, main,
                          windows_path)

# What a --grace run may take beyond its grace and the termination's wait:
# Wine's start-up of the console program and of lazarix.exe on a busy
# machine; and how long the ended window's Wine process may take to go.
GRACE_START_S = 20
GRACE_GONE_S = 5

WORDS = ["two words", "say \"hi\"", "'single'", "-x", " -x ", " /f ", "/f",
         "", "--pid", "--", "C:\\dir\\", "C:\\my dir\\", "a\\\"b",
         "tab\there", "caf\u00e9 \u00fcber", "\\", "\\\\", "\"", "\\\"",
         "\"\"", "\"edge\"", "a b\\\\", "x\\\\\"y z", "new\nline",
         "v\vtab"]


class FrontDoorCase(WineCase):
    def from_console(self, *args, env=None, program=None,
                     timeout=WINE_TIMEOUT):
        """Runs lazarix.exe (or `program`) with `args` from a console
        program, for at most `timeout` seconds; returns (exit code, standard
        output, standard error). The output goes to files, not pipes: a Wine
        service the run starts may hold a pipe long after the program has
        ended."""
        outputs = [os.path.join(self.dir, name) for name in ("out", "err")]
        with open(outputs[0], "wb") as out, open(outputs[1], "wb") as err:
            code = subprocess.run(
                [PATHS["wine"], PATHS["console_parent"],
                 program or windows_path(PATHS["lazarix"]), *args],
                env=env or self.env, stdin=subprocess.DEVNULL, stdout=out,
                stderr=err, timeout=timeout).returncode
        texts = []
        for path in outputs:
            with open(path, "rb") as f:
                texts.append(f.read().replace(b"\r\n", b"\n"))
        return (code, *texts)

    def recorded_words(self):
        # The fixture creates the file before it writes its line: wait for
        # the whole line, not for the file.
        deadline = time.monotonic() + 30
        text = ""
        while not text.endswith("\n") and time.monotonic() < deadline:
            time.sleep(0.05)
            if os.path.exists(self.record):
                with open(self.record, encoding="utf-8") as f:
                    text = f.read()
        lines = text.splitlines()
        self.assertEqual(len(lines), 1, lines)
        words = lines[0].split("\t", 2)[2]
        return ["".join(chr(int(w[i:i + 4], 16))
                        for i in range(1, len(w), 4))
                for w in words.split(" ")]

    def ended_pid(self):
        # Far beyond any identifier Wine hands out in a fresh session.
        return "4000000"


class FrontDoorTests(FrontDoorCase):
    def test_argument_words_reach_the_successor_exactly(self):
        code, out, err = self.from_console(
            "--pid", self.ended_pid(), "--", windows_path(PATHS["words"]),
            *WORDS)
        self.assertEqual((code, out, err), (0, b"", b""))
        self.assertEqual(self.recorded_words(), WORDS)

    def test_exit_codes_of_missing_and_unrunnable_executables(self):
        folder = os.path.join(self.dir, "folder")
        os.mkdir(folder)
        table = [
            ([windows_path(os.path.join(self.dir, "missing.exe"))], 127),
            (["no-such-program-anywhere"], 127),
            ([windows_path(folder)], 126),
        ]
        for executable, expected in table:
            with self.subTest(executable=executable):
                code, _, err = self.from_console(
                    "--pid", self.ended_pid(), "--", *executable)
                self.assertEqual(code, expected, err)

    def test_this_program_is_never_its_successor(self):
        # Started, it would be a Lazarix without a request.
        code, _, err = self.from_console(
            "--pid", self.ended_pid(), "--", windows_path(PATHS["lazarix"]))
        self.assertEqual(code, 126, err)
        self.assertIn(b": it is Lazarix itself, which would start without a "
                      b"request; process 4000000 was left alone", err)

    def test_a_successor_that_ends_at_once_is_reported_and_rolled_back(self):
        # The recorder ends as soon as it has recorded its start.
        app = os.path.join(self.dir, "app.exe")
        shutil.copy(PATHS["recorder"], app)
        pid_file = windows_path(os.path.join(self.dir, "pid"))
        code, _, err = self.from_console(
            "--pid", self.ended_pid(), "--expect-running", "2s", "--",
            windows_path(app))
        self.assertEqual(code, 4, err)
        self.assertRegex(err, rb"^lazarix: \"[^\n]*app\.exe\" \(process \d+\) "
                              rb"ended within 2000 ms with exit code 0\n$")
        # The roll-back puts a sleeper in its place, which runs: exit 5.
        copy = (f'copy /y "{windows_path(PATHS["sleeper"])}" '
                f'"{windows_path(app)}"')
        code, _, err = self.from_console(
            "--pid", self.ended_pid(), "--expect-running", "2s",
            "--rollback", copy, "--", windows_path(app), "20000", pid_file)
        self.assertEqual(code, 5, err)
        self.assertIn(b"; rolled back: ", err)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "pid")))
        # A roll-back that brings back nothing that runs: exit 6.
        shutil.copy(PATHS["recorder"], app)
        code, _, err = self.from_console(
            "--pid", self.ended_pid(), "--expect-running", "2s",
            "--rollback", "ver", "--", windows_path(app))
        self.assertEqual(code, 6, err)
        self.assertIn(b"; the roll-back failed: ", err)

    def test_explain_and_usage_errors_reach_the_console(self):
        code, out, err = self.from_console(
            "--explain", "--pid", "5", "--", "app", "a b", "")
        self.assertEqual((code, err), (0, b""))
        self.assertIn(b"  argv[1] = \"a b\" (argument 5)\n", out)
        self.assertIn(b"as a Windows command line: app \"a b\" \"\"\n", out)
        code, out, err = self.from_console("--explain", "-p", "5", "-x", "app",
                                           "-c", "cp", "-f", "new", "old")
        self.assertEqual((code, err), (0, b""))
        self.assertIn(b"-f: present (-f at column 19)\n", out)
        self.assertIn(b"ignored: \"new old\" at column 22", out)
        code, out, err = self.from_console("--pid", "5", "--timeout", "5x",
                                           "--", "app")
        self.assertEqual((code, out), (125, b""))
        self.assertEqual(err, b"lazarix: invalid duration \"5x\" for "
                              b"'--timeout' (a whole number with ms, s or m, "
                              b"as in 500ms, 3s or 1m, or infinite)\n"
                              b"Try 'lazarix --help'.\n")

    def test_lines_typed_at_cmd_are_read_as_a_run_reads_them(self):
        # cmd hands a line on as typed. The start-up code skips every blank
        # after the program's name, a tab included, so --explain must skip
        # those after its own word; and a quoted first word is that word,
        # as CommandLineToArgvW reads it.
        explained = b"command string: \" -p 5 -x app\"\n"
        table = [("--explain\t-p 5 -x app", explained),
                 ("--explain   -p 5 -x app", explained),
                 ("--explain \t -p 5 -x app", explained),
                 ("\"--explain\" -p 5 -x app", explained),
                 ("\"--version\"", b"lazarix 6.1.4 (6491)\n")]
        batch = os.path.join(self.dir, "typed.bat")
        for typed, fragment in table:
            with self.subTest(typed=typed):
                with open(batch, "w", newline="\r\n") as f:
                    f.write("@" + windows_path(PATHS["lazarix"]) + " " + typed +
                            "\n")
                code, out, err = self.from_console(
                    "/c", windows_path(batch), program="cmd.exe")
                self.assertEqual((code, err), (0, b""))
                self.assertIn(fragment, out)

    def test_the_log_has_a_line_per_step_and_never_changes_the_run(self):
        log = os.path.join(self.dir, "log.txt")
        words = windows_path(PATHS["words"])
        table = [
            (["-p", self.ended_pid(), "-x", words, "-a", "one"],
             ["request: process 4000000, executable",
              "process 4000000: cannot be opened",
              "shell: started process ",
              # A path is shown as written, single backslashes kept.
              "launch: \"" + words +
              "\" with \"one\" through the shell: accepted"]),
            (["--pid", self.ended_pid(), "--", "no-such-program-anywhere"],
             ["request: process 4000000",
              "check: \"no-such-program-anywhere\" not found",
              "stopped before the hand-over: process 4000000 left alone, "
              "nothing started"]),
        ]
        for args, fragments in table:
            with self.subTest(args=args):
                outcomes = []
                for log_path in [None, log, self.dir]:
                    self.forget_launches()
                    if os.path.exists(log):
                        os.remove(log)
                    env = dict(self.env)
                    if log_path:
                        env["LAZARIX_LOG"] = windows_path(log_path)
                    outcomes.append(self.from_console(*args, env=env))
                    if log_path == log:
                        with open(log, encoding="utf-8") as f:
                            lines = f.read().splitlines()
                        self.assertEqual(len(lines), len(fragments), lines)
                        for line, fragment in zip(lines, fragments):
                            stamp, pid, text = line.split(" ", 2)
                            self.assertRegex(stamp, r"^\d{4}-\d\d-\d\dT")
                            self.assertTrue(int(pid) > 0)
                            self.assertIn(fragment, text)
                self.assertEqual(outcomes, [outcomes[0]] * 3)

    def test_grace_closes_a_window_with_wm_close(self):
        # Windows need a display driver; Wine's null driver serves without
        # one. The shared session's message boxes must keep returning at
        # once, so this case has a prefix of its own.
        session = WineSession(tempfile.mkdtemp(dir=self.dir))
        for folder in ("home", "tmp", "prefix"):
            os.makedirs(os.path.join(session.root, folder))
        self.addCleanup(session.close)
        session.wine("wineboot", "--init")
        session.reg("add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics",
                    "/t", "REG_SZ", "/d", "null", "/f")
        # The desktop process, made without the driver, goes first.
        for flag in ("-k", "-w"):
            subprocess.run([session.wineserver, flag], env=session.env,
                           stderr=subprocess.DEVNULL, timeout=WINE_TIMEOUT)
        env = dict(session.env, LAZARIX_RECORD=windows_path(self.record))
        # A run takes its grace, the termination's wait (5 s) and Wine's
        # start-up; the window's process is gone before the successor
        # starts, so it ends as soon as the run has.
        for mode, closed, grace_s in [("close", True, 20),
                                      ("ignore", False, 0.5)]:
            with self.subTest(mode=mode):
                self.forget_launches()
                pid_file = os.path.join(self.dir, mode + "-pid.txt")
                mark = os.path.join(self.dir, mode + "-mark.txt")
                target = session.start_program(
                    PATHS["closable"], windows_path(pid_file),
                    windows_path(mark), mode)
                # The file may exist before its line is whole.
                deadline = time.monotonic() + 60
                fields = []
                while len(fields) < 2 and time.monotonic() < deadline:
                    time.sleep(0.05)
                    if os.path.exists(pid_file):
                        with open(pid_file, encoding="utf-8") as f:
                            line = f.read()
                        if line.endswith("\n"):
                            fields = line.split("\t")
                self.assertGreaterEqual(len(fields), 2, "no window came up")
                pid = fields[1].strip()
                code, out, err = self.from_console(
                    "--pid", pid, "--timeout", "100", "--force", "--grace",
                    f"{int(grace_s * 1000)}ms", "--",
                    windows_path(PATHS["words"]), mode, env=env,
                    timeout=grace_s + 5 + GRACE_START_S)
                self.assertEqual((code, out, err), (0, b"", b""))
                self.assertEqual(self.recorded_words(), [mode])
                try:
                    target.wait(timeout=GRACE_GONE_S)
                except subprocess.TimeoutExpired:
                    self.fail("the window's process outlived the run")
                self.assertEqual(os.path.exists(mark), closed)
                if closed:
                    with open(mark) as f:
                        self.assertEqual(f.read(), "closed")

if __name__ == "__main__":
    main()
