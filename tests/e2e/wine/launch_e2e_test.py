#!/usr/bin/env python3
"""End-to-end cases of the long options' launch for the Windows program under
Wine: a batch file gets every word exactly through cmd or the launch is
refused before arming, the executable is found where the README says, a
console successor handles Ctrl+C, and the copy outside a job neither
outlives a caller that gave up nor loses its standard error. Run in the
session that wine_session.py started."""

import os
import re
import shutil
import subprocess
import tempfile
import time

from wine_session import (PATHS, WINE_TIMEOUT, WineCase, main, read_log,
                          windows_path)

# Writes back its first parameter as cmd hands it over (%1) and without its
# quotation marks (%~1). `set` shows a variable's value without reading it
# as a command, so writing runs nothing.
BATCH = r"""@echo off
set "lzone=%~1"
set lzraw=%1
>>"%BATCH_RECORD%" set lzraw
>>"%BATCH_RECORD%" set lzone
"""


def quoted(text):
    """`text` as the program's messages quote it: as written, but for the
    quotation mark and control characters."""
    escaped = "".join(
        '\\"' if c == '"' else
        f"\\u{ord(c):04X}" if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F else c
        for c in text)
    return f'"{escaped}"'


# The stand-in touch-lock component's class, registered where a case needs it.
TOUCH_LOCK_KEY = (r"HKLM\Software\Classes\CLSID"
                  r"\{3650A1B0-34D4-11D6-8B3C-00485412653F}")


def unescape_trace(text):
    """A string as Wine's debug output writes it, read back."""
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t", "r": "\r"}.get(
        m.group(1), m.group(1)), text)


# Far beyond any identifier Wine hands out in a fresh session.
ENDED_PID = "4000000"


class LaunchCase(WineCase):
    def setUp(self):
        super().setUp()
        self.batch_record = os.path.join(self.dir, "batch.txt")
        self.env["BATCH_RECORD"] = windows_path(self.batch_record)

    def run_console(self, *args, env=None, cwd=None, program=None,
                    output=False):
        """Runs lazarix.exe (or `program`) with `args` from a console
        program in `cwd`; returns (exit code, standard error), or with
        `output` (exit code, standard output)."""
        paths = [os.path.join(self.dir, name) for name in ("out", "err")]
        with open(paths[0], "wb") as out, open(paths[1], "wb") as err:
            code = subprocess.run(
                [PATHS["wine"], PATHS["console_parent"],
                 program or windows_path(PATHS["lazarix"]), *args],
                env=env or self.env, cwd=cwd or self.dir,
                stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                timeout=WINE_TIMEOUT).returncode
        with open(paths[1 - output], "rb") as f:
            return code, f.read().replace(b"\r\n", b"\n").decode()

    def batch_lines(self):
        if not os.path.exists(self.batch_record):
            return []
        with open(self.batch_record, "rb") as f:
            return f.read().decode("ascii").splitlines()


class BatchTests(LaunchCase):
    def setUp(self):
        super().setUp()
        self.batch = os.path.join(self.dir, "echo one.bat")
        with open(self.batch, "w", newline="\r\n") as f:
            f.write(BATCH)

    def test_every_word_reaches_the_batch_file_exactly(self):
        # Words that would run the recorder, write a file or expand a
        # variable when cmd read them by its own rules.
        other = windows_path(PATHS["recorder"])
        table = [
            ("hello", "hello"),
            ("two words", '"two words"'),
            ("a&" + other, '"a&' + other + '"'),
            ("a|" + other, '"a|' + other + '"'),
            ("a>made.txt", '"a>made.txt"'),
            ("a^b", '"a^b"'),
            ("a!b", "a!b"),
            ("(a),b;c=d", '"(a),b;c=d"'),
            ("", '""'),
        ]
        env = dict(self.env, VAR="expanded")
        for word, raw in table:
            with self.subTest(word=word):
                if os.path.exists(self.batch_record):
                    os.remove(self.batch_record)
                code, err = self.run_console(
                    "--pid", ENDED_PID, "--", windows_path(self.batch), word,
                    env=env)
                self.assertEqual((code, err), (0, ""))
                self.wait_for_case_processes_to_end()
                code, out = self.run_console(
                    "--explain", "--pid", ENDED_PID, "--",
                    windows_path(self.batch), word, env=env, output=True)
                self.assertIn(
                    "as a batch file's command line (cmd.exe from the system "
                    f'directory): "cmd.exe" /d /e:on /v:off /s /c ""'
                    f'{windows_path(self.batch)}" {raw}"\n', out)
                # cmd has no variable with an empty value.
                self.assertEqual(
                    self.batch_lines(),
                    [f"lzraw={raw}"] + ([f"lzone={word}"] if word else []))
        self.assertEqual(read_log(self.record), [], "another program ran")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "made.txt")))

    def test_words_cmd_cannot_pass_are_refused_before_arming(self):
        table = [
            ('q"&' + windows_path(PATHS["recorder"]), 1,
             "holds a quotation mark, which cmd pairs with others instead "
             "of passing it"),
            ("%VAR%", 2, "holds '%', which cmd expands"),
            ("100%", 1, "holds '%', which cmd expands"),
            ("new\nline", 1, "holds a line break or another control "
             "character, where cmd ends or changes the line"),
            ("bell\a", 1, "holds a line break or another control "
             "character, where cmd ends or changes the line"),
        ]
        env = dict(self.env, VAR="expanded")
        for word, position, reason in table:
            with self.subTest(word=word):
                sleeper, pid = self.start_sleeper(-1)
                words = ["ok", word] if position == 2 else [word]
                code, err = self.run_console(
                    "--pid", str(pid), "--timeout", "0", "--force", "--",
                    windows_path(self.batch), *words, env=env)
                self.assertEqual(code, 126, err)
                self.assertEqual(
                    err, f"lazarix: cannot run {quoted(windows_path(self.batch))}"
                    f": argument word {position} {quoted(word)} {reason}; "
                    f"process {pid} was left alone and nothing was started\n")
                self.assertIsNone(sleeper.poll(), "the target was ended")
                code, out = self.run_console(
                    "--explain", "--pid", str(pid), "--",
                    windows_path(self.batch), *words, env=env, output=True)
                self.assertIn(
                    f"refused for the batch file: argv[{position}] "
                    f"{quoted(word)} {reason}\n", out)
                self.assertNotIn("batch file's command line", out)
                sleeper.kill()
                sleeper.wait(timeout=WINE_TIMEOUT)
        self.wait_for_case_processes_to_end()
        self.assertEqual(self.batch_lines(), [])
        self.assertEqual(read_log(self.record), [])


    def cmd_lines(self, trace):
        """The command lines cmd.exe was started with, from Wine's process
        trace."""
        lines = [unescape_trace(m) for m in re.findall(
            r'CreateProcessInternalW app (?:\(null\)|L"[^"]*") cmdline '
            r'L"((?:[^"\\]|\\.)*)"', trace)]
        return [line for line in lines
                if re.match(r'^"[^"]*\\cmd\.exe" ', line, re.I)]

    def test_cmd_runs_with_its_options_given_not_the_machines(self):
        # AutoRun never runs first (/d), and the batch file's line has the
        # command extensions that %~1 needs (/e:on).
        code, trace = self.run_console(
            "--pid", ENDED_PID, "--before", "echo before", "--",
            windows_path(self.batch), "hello",
            env=dict(self.env, WINEDEBUG="+process"))
        self.assertEqual(code, 0, trace)
        self.wait_for_case_processes_to_end()
        self.assertEqual(self.batch_lines(), ["lzraw=hello", "lzone=hello"])
        lines = self.cmd_lines(trace)
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], r'^"[^"]*\\cmd\.exe" /d /c echo before$')
        self.assertRegex(lines[1], r'^"[^"]*\\cmd\.exe" /d /e:on /v:off /s '
                         r'/c ""' + re.escape(windows_path(self.batch)) +
                         r'" hello"$')

    def test_names_of_the_batch_file_run_it_through_cmd(self):
        # A trailing dot or space, which Windows drops, and a \\?\ or
        # \\.\ path, which cmd cannot run: cmd is given the plain path.
        path = windows_path(self.batch)
        for name in [path + ".", path + " ", "\\\\?\\" + path,
                     "\\\\.\\" + path]:
            with self.subTest(name=name):
                if os.path.exists(self.batch_record):
                    os.remove(self.batch_record)
                code, trace = self.run_console(
                    "--pid", ENDED_PID, "--", name, "two words",
                    env=dict(self.env, WINEDEBUG="+process"))
                self.assertEqual(code, 0, trace)
                self.wait_for_case_processes_to_end()
                self.assertEqual(self.batch_lines(),
                                 ['lzraw="two words"', "lzone=two words"])
                self.assertTrue(self.cmd_lines(trace)[-1].endswith(
                    f' /c ""{path}" "two words""'), self.cmd_lines(trace))

    def test_a_verbatim_path_cmd_cannot_run_is_refused_before_arming(self):
        # Longer than cmd, which knows nothing of \\?\, can open a path.
        folder = os.path.join(self.dir, *["long folder name" * 4] * 4)
        os.makedirs(folder)
        shutil.copy(self.batch, folder)
        name = "\\\\?\\" + windows_path(os.path.join(folder, "echo one.bat"))
        sleeper, pid = self.start_sleeper(-1)
        code, err = self.run_console("--pid", str(pid), "--timeout", "0",
                                     "--force", "--", name, "hello")
        self.assertEqual(code, 126, err)
        self.assertIsNone(sleeper.poll(), "the target was ended")
        sleeper.kill()
        sleeper.wait(timeout=WINE_TIMEOUT)
        self.wait_for_case_processes_to_end()
        self.assertEqual(self.batch_lines(), [])


class SearchTests(LaunchCase):
    def setUp(self):
        super().setUp()
        # A folder on drive C, so that "C:app" names the current directory.
        drive_c = os.path.join(self.session.root, "prefix", "drive_c")
        self.root = tempfile.mkdtemp(prefix="search-", dir=drive_c)
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.work = os.path.join(self.root, "work")
        self.path_folder = os.path.join(self.dir, "on path")
        # A folder whose name holds the separator: PATH quotes it.
        self.quoted_folder = os.path.join(self.dir, "quoted;folder")
        self.beside = os.path.join(self.dir, "beside")
        self.copies = {}
        for folder, name in [
                (self.work, "app.exe"), (os.path.join(self.work, "sub"),
                                         "app.exe"),
                (self.root, "app.exe"), (self.work, "incwd.exe"),
                (self.path_folder, "app.exe"),
                (self.quoted_folder, "quoted.exe"),
                (os.path.join(self.path_folder, "sub2"), "app.exe"),
                (self.beside, "beside.exe"),
                (os.path.join(self.beside, "sub"), "app.exe")]:
            os.makedirs(folder, exist_ok=True)
            shutil.copy(PATHS["console_app"], os.path.join(folder, name))
        self.lazarix_copy = os.path.join(self.beside, "lazarix.exe")
        shutil.copy(PATHS["lazarix"], self.lazarix_copy)
        # Wine puts WINEPATH before the system folders of PATH.
        self.env["WINEPATH"] = (f'"{windows_path(self.quoted_folder)}";'
                                f"{windows_path(self.path_folder)}")

    def ran(self):
        self.wait_for_case_processes_to_end()
        return [entry[2] for entry in read_log(self.record)]

    def test_a_path_is_resolved_and_a_bare_name_searched_in_path_only(self):
        table = [
            ("sub\\app", os.path.join(self.work, "sub", "app.exe")),
            ("sub/app", os.path.join(self.work, "sub", "app.exe")),
            ("..\\app", os.path.join(self.root, "app.exe")),
            ("C:app", os.path.join(self.work, "app.exe")),
            ("app", os.path.join(self.path_folder, "app.exe")),
            ("quoted", os.path.join(self.quoted_folder, "quoted.exe")),
            ("sub2\\app", None),
            ("incwd", None),
        ]
        for name, expected in table:
            with self.subTest(name=name):
                # --explain tells what the run then does.
                code, out = self.run_console(
                    "--explain", "--pid", ENDED_PID, "--", name, "where",
                    cwd=self.work, output=True)
                self.assertEqual(code, 0)
                now = f"executable now: {quoted(name)} "
                self.assertIn(now + (
                    f"found at {quoted(self.windows_name(expected))}"
                    if expected else "not found"), out)
                self.forget_launches()
                code, err = self.run_console("--pid", ENDED_PID, "--", name,
                                             "where", cwd=self.work)
                ran = self.ran()
                if expected is None:
                    self.assertEqual((code, ran), (127, []), err)
                    continue
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(len(ran), 1, ran)
                self.assertEqual(ran[0].lower(),
                                 self.windows_name(expected).lower())

    def test_lazarixs_own_folder_is_never_searched(self):
        # Run as a copy beside "beside.exe" and "sub\app.exe".
        table = [("beside", None),
                 ("sub\\app", os.path.join(self.work, "sub", "app.exe"))]
        for name, expected in table:
            with self.subTest(name=name):
                self.forget_launches()
                code, err = self.run_console(
                    "--pid", ENDED_PID, "--", name, "where", cwd=self.work,
                    program=windows_path(self.lazarix_copy))
                ran = self.ran()
                if expected is None:
                    self.assertEqual((code, ran), (127, []), err)
                    self.assertEqual(
                        err, f'lazarix: "{name}": not found; process '
                        f'{ENDED_PID} was left alone and nothing was started\n')
                    continue
                self.assertEqual((code, err), (0, ""))
                self.assertEqual([r.lower() for r in ran],
                                 [self.windows_name(expected).lower()])

    def windows_name(self, path):
        drive_c = os.path.join(self.session.root, "prefix", "drive_c")
        if path.startswith(drive_c + os.sep):
            return "C:" + path[len(drive_c):].replace("/", "\\")
        return windows_path(path)


class TrailingDotTests(LaunchCase):
    """A trailing '.' means "no extension": "tool." names the file "tool",
    never "tool.exe", and the run starts what the check found."""

    def setUp(self):
        super().setUp()
        self.folders = {}
        for kind, names in [("both", ["tool", "tool.exe"]),
                            ("plain", ["tool"])]:
            folder = os.path.join(self.dir, kind)
            os.makedirs(folder)
            for name in names:
                shutil.copy(PATHS["console_app"], os.path.join(folder, name))
            self.folders[kind] = folder

    def test_a_name_ending_in_a_dot_starts_the_file_without_extension(self):
        table = []
        for kind, folder in self.folders.items():
            tool = os.path.join(folder, "tool")
            table += [(kind, windows_path(tool) + ".", None, tool),
                      (kind, "tool.", windows_path(folder), tool)]
        table.append(("both", "tool", windows_path(self.folders["both"]),
                      os.path.join(self.folders["both"], "tool.exe")))
        for kind, name, search, expected in table:
            with self.subTest(kind=kind, name=name):
                env = dict(self.env, WINEPATH=search or "")
                code, out = self.run_console(
                    "--explain", "--pid", ENDED_PID, "--", name, "where",
                    env=env, output=True)
                self.assertEqual(code, 0)
                self.assertIn(
                    f"executable now: {quoted(name)} found at "
                    f"{quoted(windows_path(expected))}, can be started\n", out)
                self.forget_launches()
                code, err = self.run_console("--pid", ENDED_PID, "--", name,
                                             "where", env=env)
                self.assertEqual((code, err), (0, ""))
                self.wait_for_case_processes_to_end()
                self.assertEqual(
                    [e[2].lower() for e in read_log(self.record)],
                    [windows_path(expected).lower()])


class SuccessorTests(LaunchCase):
    def test_a_console_successor_handles_ctrl_c(self):
        # Started by Wine itself: Wine would hand the console of a console
        # parent to lazarix, where Windows gives a program of the GUI
        # subsystem none, and the successor its own.
        code = self.session.wine(
            PATHS["lazarix"], "--pid", ENDED_PID, "--",
            windows_path(PATHS["console_app"]), "ctrl-c", env=self.env)
        self.assertEqual(code, 0)
        entries = self.wait_for_log(self.record, 1)
        self.assertEqual([e[2] for e in entries], ["ctrl-c handled"])

    def test_ctrl_c_reaches_it_when_the_caller_ignored_it(self):
        # A caller that started lazarix in a process group of its own passes
        # "ignore Ctrl+C" on; the successor must not inherit it.
        code = self.session.wine(
            PATHS["caller"], windows_path(self.record), "new-group",
            windows_path(PATHS["lazarix"]), "--pid", ENDED_PID, "--",
            windows_path(PATHS["console_app"]), "ctrl-c", env=self.env)
        self.assertEqual(code, 0)
        entries = self.wait_for_log(self.record, 1)
        self.assertEqual([e[2] for e in entries], ["ctrl-c handled"])


class JobCopyTests(LaunchCase):
    def test_a_caller_that_gave_up_is_not_restarted(self):
        # The caller runs in a job that kills on close and allows breakaway.
        # It gives up on lazarix before it is input-idle, at once, the
        # moment lazarix's copy exists, or after 50 ms, and must stay untouched for the run's time-out and five
        # seconds more, with nothing started; a caller that waits until it
        # is input-idle and exits is restarted.
        timeout = 1000
        report = os.path.join(self.dir, "caller.txt")
        table = [
            ("0", ["gave up", "caller alive"], []),
            ("copy", ["copy seen", "gave up", "caller alive"], []),
            ("50", [f"idle {0x102}", "gave up", "caller alive"], []),
            ("idle", ["idle 0"], [f"{self.recorder} restarted"]),
        ]
        for when, lines, launched in table:
            with self.subTest(when=when):
                self.forget_launches()
                if os.path.exists(report):
                    os.remove(report)
                code = self.session.wine(
                    PATHS["caller"], windows_path(report), "in-job",
                    windows_path(PATHS["caller"]), windows_path(report),
                    "give-up", when, str(timeout + 5000),
                    windows_path(PATHS["lazarix"]), "--timeout",
                    str(timeout), "--force", "--", self.recorder, "restarted",
                    env=self.env)
                if launched:
                    self.wait_for_log(self.record, 1)
                self.wait_for_case_processes_to_end()
                self.assertEqual(code, 0)
                self.assertEqual([e[2] for e in read_log(report)], lines)
                self.assertEqual([e[2] for e in read_log(self.record)],
                                 launched)

    def test_the_copys_own_check_stops_a_caller_gone_before_it_arms(self):
        # The copy is held in the touch-lock component, before it arms, until
        # lazarix has let it out of the job that ends it with lazarix; the
        # caller then ends lazarix. Only the copy's own look at the process
        # the caller started can stop it now: nothing may start, and the
        # caller, named with --force, must stay untouched.
        server = TOUCH_LOCK_KEY + r"\InprocServer32"
        self.session.reg("add", server, "/ve", "/d",
                         windows_path(PATHS["touchlock"]), "/f")
        self.session.reg("add", server, "/v", "ThreadingModel", "/d", "Both",
                         "/f")
        self.addCleanup(self.session.reg, "delete", TOUCH_LOCK_KEY, "/f")
        timeout = 1000
        report = os.path.join(self.dir, "caller.txt")
        code = self.session.wine(
            PATHS["caller"], windows_path(report), "in-job",
            windows_path(PATHS["caller"]), windows_path(report), "give-up",
            "held", str(timeout + 5000), windows_path(PATHS["lazarix"]),
            "--timeout", str(timeout), "--force", "--touch-lock", "--",
            self.recorder, "restarted", env=self.env)
        self.wait_for_case_processes_to_end()
        self.assertEqual(code, 0)
        self.assertEqual([e[2] for e in read_log(report)],
                         ["copy held", "gave up", "copy alive", "caller alive"])
        self.assertEqual(read_log(self.record), [])

    def test_the_copys_message_reaches_a_redirected_standard_error(self):
        error = os.path.join(self.dir, "copy-err.txt")
        code = self.session.wine(
            PATHS["caller"], windows_path(self.record), "in-job-err",
            windows_path(error), windows_path(PATHS["lazarix"]), "--pid",
            ENDED_PID, "--", "no-such-program-anywhere", env=self.env)
        self.assertEqual(code, 127)
        with open(error, "rb") as f:
            self.assertEqual(
                f.read().replace(b"\r\n", b"\n"),
                b'lazarix: "no-such-program-anywhere": not found; process '
                + ENDED_PID.encode() +
                b' was left alone and nothing was started\n')


if __name__ == "__main__":
    main()
