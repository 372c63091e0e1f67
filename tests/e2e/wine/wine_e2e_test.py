#!/usr/bin/env python3
"""End-to-end cases of the Windows program under Wine.

Every case runs the real lazarix.exe in the session that wine_session.py
started; see there for how to run them.
"""

import os
import shutil
import unittest

from wine_session import (ARCH, PATHS, WINE_TIMEOUT, WineCase, main, read_log,
                          windows_path)

HELP_TEXT = "\n".join([
    "mandatory: -p <process id>",
    "mandatory: -x <exe path>",
    "optional: -a <exe argument>",
    "optional: -c <cmd line>",
    "optional: -t <timeout> (in ms)",
    "optional: -f (force termination)",
    "optional: -d (disable touch)",
])
TERMINATION_EXIT_CODE = 0x4D524554

# Wine's COM reads classes from the machine's part of the registry only, so
# the component is registered there, and only for the cases that need it.
TOUCH_LOCK_KEY = (r"HKLM\Software\Classes\CLSID"
                  r"\{3650A1B0-34D4-11D6-8B3C-00485412653F}")


class MessageBoxTest(WineCase):

    def assert_only_box(self, command_line, exit_code, box):
        """The run shows exactly `box` (owner, text, caption, style), makes
        no other call and ends with `exit_code`."""
        code, trace = self.run_lazarix(command_line)
        self.assertEqual(code, exit_code)
        self.assertEqual(trace.message_boxes(), [box])
        self.assertEqual(
            [c.function for c in trace.program_calls], ["MessageBoxW"])

    def test_help_box(self):
        for command_line in ["/?", "-?", "-h", "-H", "/h",
                             f"-p 5 -x {self.recorder} -h",
                             "-c attrib -h file -p 5 -x a.exe"]:
            with self.subTest(command_line=command_line):
                self.assert_only_box(command_line, 0,
                                     (0, HELP_TEXT, "Lazarix help", 0))
        self.assertEqual(read_log(self.record), [])

    def test_error_box_for_missing_options(self):
        cases = [
            ("", "Missing -p <process id>"),
            ("-help", "Missing -p <process id>"),
            (f"-x {self.recorder}", "Missing -p <process id>"),
            ("-p 5", "Missing -x <executable>"),
        ]
        for command_line, message in cases:
            with self.subTest(command_line=command_line):
                self.assert_only_box(command_line, 1,
                                     (0, message, "Lazarix", 0x10))
        self.assertEqual(read_log(self.record), [])


class RelaunchTest(WineCase):

    def test_waits_for_process_then_launches_with_argument_text(self):
        pid, release = self.release_during_wait()
        # A "/" does not end a value found through "-".
        arguments = "/autostart second,word key=value /flag"
        code, trace = self.run_lazarix(
            f"-p {pid} -t 30000 -x {self.recorder} -a {arguments}", release)
        self.assertEqual(code, 0)
        opened = self.opened_handle(trace, pid)
        handle = f"{opened.result:08x}"
        waits = trace.by_program("WaitForSingleObject")
        self.assertEqual([(w.arg_words(), w.result) for w in waits],
                         [([handle, "00007530"], 0)])
        self.assertEqual(trace.by_program("TerminateProcess"), [])
        closes = trace.by_program("CloseHandle")
        self.assertEqual([c.arg_words() for c in closes], [[handle]])
        self.assertEqual(trace.by_program("CoCreateInstance"), [])
        self.assertEqual(trace.message_boxes(), [])
        self.assert_launched(trace, arguments)

    def test_forced_termination_gives_the_exit_code(self):
        report = os.path.join(self.dir, "watcher.txt")
        watcher = self.session.start_program(
            PATHS["watcher"], windows_path(report),
            windows_path(PATHS["sleeper"]), "-1", env=self.env)
        pid = int(self.wait_for_log(report, 1)[0][2].split()[1])

        code, trace = self.run_lazarix(
            f"-p {pid} -t 300 -f -x {self.recorder}")
        self.assertEqual(code, 0)
        handle = f"{self.opened_handle(trace, pid).result:08x}"
        waits = trace.by_program("WaitForSingleObject")
        # The shutdown wait times out; after the termination the same handle
        # is waited for until the process is gone.
        self.assertEqual([(w.arg_words(), w.result) for w in waits],
                         [([handle, "0000012c"], 0x102),
                          ([handle, "00001388"], 0)])
        terminations = trace.by_program("TerminateProcess")
        self.assertEqual([t.arg_words() for t in terminations],
                         [[handle, f"{TERMINATION_EXIT_CODE:08x}"]])
        closes = [c for c in trace.by_program("CloseHandle")
                  if c.arg_words() == [handle]]
        self.assertEqual(len(closes), 1)
        self.assertLess(trace.index(terminations[0]), trace.index(waits[1]))
        self.assertLess(trace.index(waits[1]), trace.index(closes[0]))
        self.assertEqual(trace.message_boxes(), [])
        self.assert_launched(trace, "")

        self.assertEqual(watcher.wait(timeout=WINE_TIMEOUT), 0)
        self.assertEqual(self.wait_for_log(report, 2)[1][2],
                         f"exit {TERMINATION_EXIT_CODE:08X}")

    def test_timed_out_wait_without_force_reports_and_launches_nothing(self):
        # No -t: the default time-out of 2000 ms runs out.
        sleeper, pid = self.start_sleeper(-1)
        code, trace = self.run_lazarix(f"-p {pid} -x {self.recorder}")
        self.assertEqual(code, 1)
        handle = f"{self.opened_handle(trace, pid).result:08x}"
        self.assertEqual(
            [(w.arg_words(), w.result)
             for w in trace.by_program("WaitForSingleObject")],
            [([handle, "000007d0"], 0x102)])
        self.assertEqual(trace.by_program("TerminateProcess"), [])
        self.assertEqual(trace.by_program("ShellExecuteExW"), [])
        self.assertEqual(trace.message_boxes(), [
            (0, "Process shutdown failed or timed out", "Lazarix", 0x10)])
        # The handle is closed before the box comes up.
        close = trace.by_program("CloseHandle")[0]
        self.assertLess(trace.index(close),
                        trace.index(trace.by_program("MessageBoxW")[0]))
        self.assertIsNone(sleeper.poll(), "the process must be left running")
        self.assertEqual(read_log(self.record), [])
        sleeper.kill()
        sleeper.wait(timeout=WINE_TIMEOUT)

    def test_process_that_cannot_be_opened_means_immediate_launch(self):
        for pid_text in ["0", "abc"]:
            with self.subTest(pid=pid_text):
                self.forget_launches()
                code, trace = self.run_lazarix(
                    f"-p {pid_text} -x {self.recorder} -a now")
                self.assertEqual(code, 0)
                opened = self.opened_handle(trace, 0)
                self.assertEqual(opened.result, 0)
                self.assertEqual(trace.by_program("WaitForSingleObject"), [])
                self.assertEqual(trace.by_program("CloseHandle"), [])
                self.assert_launched(trace, "now")

    def test_command_line_runs_to_its_end_before_the_launch(self):
        sleeper = windows_path(PATHS["sleeper"])
        command = f"{self.recorder} command-stage && {sleeper} 800"
        code, trace = self.run_lazarix(
            f"-p 0 -c {command} -x {self.recorder} -a final")
        self.assertEqual(code, 0)
        launches = trace.by_program("ShellExecuteExW")
        self.assertEqual(len(launches), 2)
        interpreter_wait = [w for w in trace.by_program("WaitForSingleObject")
                            if w.arg_words()[1] == "ffffffff"]
        self.assertEqual(len(interpreter_wait), 1)
        self.assertLess(trace.index(launches[0]),
                        trace.index(interpreter_wait[0]))
        self.assertLess(trace.index(interpreter_wait[0]),
                        trace.index(launches[1]))

        entries = self.wait_for_log(self.record, 2)
        self.assertEqual(len(entries), 2, entries)
        # cmd.exe keeps the space before "&&".
        self.assertEqual(entries[0][2].rstrip(),
                         f"{self.recorder} command-stage")
        self.assertEqual(entries[1][2], f'"{self.recorder}" final')
        # The launch waited for the whole command, sleeper included.
        self.assertGreaterEqual(entries[1][0] - entries[0][0], 8_000_000)


class TouchLockTest(WineCase):
    """Cases with the stand-in touch-lock component registered.

    The component logs a call only when it arrives on its own object, so on
    x86 these cases show the program's interface declarations making stdcall
    calls: the object pointer on the stack, and the stack as the program
    expects it afterwards (the program's next calls carry exact arguments).
    """

    @classmethod
    def setUpClass(cls):
        server = TOUCH_LOCK_KEY + r"\InprocServer32"
        cls.session.reg("add", server, "/ve", "/d",
                        windows_path(PATHS["touchlock"]), "/f")
        cls.session.reg("add", server, "/v", "ThreadingModel", "/d", "Both",
                        "/f")

    @classmethod
    def tearDownClass(cls):
        cls.session.reg("delete", TOUCH_LOCK_KEY, "/f")

    def component_order(self, trace):
        """Positions of DisableTouch and EnableTouch in the main thread."""
        events = trace.component_events()
        names = [name for _, name in events]
        self.assertEqual(names.count("DisableTouch"), 1, names)
        self.assertEqual(names.count("EnableTouch"), 1, names)
        # The program's Release is the last reference: the object goes.
        self.assertEqual(names[names.index("EnableTouch") + 1:],
                         ["Release", "Destroy"], names)
        position = {name: i for i, name in events}
        return position["DisableTouch"], position["EnableTouch"]

    def test_touch_disabled_for_the_wait_and_enabled_before_launch(self):
        pid, release = self.release_during_wait()
        code, trace = self.run_lazarix(
            f"-p {pid} -d -t 30000 -x {self.recorder}", release)
        self.assertEqual(code, 0)
        self.assertEqual(len(trace.by_program("CoCreateInstance")), 1)
        disable, enable = self.component_order(trace)
        handle = f"{self.opened_handle(trace, pid).result:08x}"
        waits = trace.by_program("WaitForSingleObject")
        self.assertEqual(len(waits), 1, trace.calls)
        wait = waits[0]
        close = [c for c in trace.by_program("CloseHandle")
                 if c.arg_words() == [handle]][0]
        launch = trace.by_program("ShellExecuteExW")[0]
        self.assertEqual(wait.result, 0)
        self.assertLess(disable, trace.index(wait))
        self.assertLess(trace.index(close), enable)
        self.assertLess(enable, trace.index(launch))

        started = self.assert_launched(trace, "")[0]
        touch = {text: stamp for stamp, _, text in read_log(self.touch_log)}
        self.assertLess(touch["EnableTouch"], started)

    def test_touch_enabled_after_termination_and_before_error_box(self):
        sleeper, pid = self.start_sleeper(-1)
        code, trace = self.run_lazarix(f"-p {pid} -d -t 100 -x {self.recorder}")
        self.assertEqual(code, 1)
        _, enable = self.component_order(trace)
        self.assertLess(enable, trace.index(trace.by_program("MessageBoxW")[0]))

        code, trace = self.run_lazarix(
            f"-p {pid} -d -f -t 100 -x {self.recorder}")
        self.assertEqual(code, 0)
        _, enable = self.component_order(trace)
        terminate = trace.by_program("TerminateProcess")[0]
        close = trace.by_program("CloseHandle")[0]
        self.assertLess(trace.index(terminate), trace.index(close))
        self.assertLess(trace.index(close), enable)
        self.assertLess(enable,
                        trace.index(trace.by_program("ShellExecuteExW")[0]))
        # Wine's own process does not pass the code on; the watcher case
        # checks it. Here it is enough that the process is gone.
        sleeper.wait(timeout=WINE_TIMEOUT)


class LaunchRecordTest(WineCase):
    """The launch records as the shell receives them.

    A copy of the program runs beside the stand-in shell DLL, which logs every
    record it is given, field by field, and launches nothing.
    """

    RECORD_SIZE = {"x86": 60, "x64": 112}
    SEE_MASK_NOCLOSEPROCESS = 0x40
    SEE_MASK_NOASYNC = 0x100  # added by the Win32 layer to every launch

    def record_fields(self, mask, verb, file, parameters):
        return {"cbSize": str(self.RECORD_SIZE[ARCH["name"]]),
                "fMask": str(mask), "hwnd": "0", "lpVerb": verb,
                "lpFile": file, "lpParameters": parameters,
                "lpDirectory": "", "nShow": "1", "hInstApp": "0",
                "lpIDList": "0", "lpClass": "0", "hkeyClass": "0",
                "dwHotKey": "0", "hIcon": "0", "hProcess": "0"}

    def test_records_have_the_platform_size_and_the_composed_fields(self):
        program = os.path.join(self.dir, "lazarix.exe")
        shutil.copy(PATHS["lazarix"], program)
        shutil.copy(PATHS["shell"], self.dir)
        env = dict(self.env)
        env["WINEDLLOVERRIDES"] += ";shell32=n,b"
        launch = self.SEE_MASK_NOASYNC
        command = launch | self.SEE_MASK_NOCLOSEPROCESS
        cases = [
            ("-p 0 -x app.exe -a alpha beta",
             [(launch, "Open", "app.exe", "alpha beta")]),
            ("-p 0 -c echo done -x app.exe",
             [(command, "Open", r"C:\windows\system32\cmd.exe",
               "/d /c echo done"),
              (launch, "Open", "app.exe", "")]),
        ]
        for command_line, expected in cases:
            with self.subTest(command_line=command_line):
                self.forget_launches()
                code, _ = self.run_lazarix(command_line, program=program,
                                           env=env)
                self.assertEqual(code, 0)
                records = [dict(field.split("=", 1)
                                for field in text.split("\t"))
                           for _, _, text in read_log(self.record)]
                self.assertEqual(
                    records,
                    [self.record_fields(*fields) for fields in expected])


class SelfRestartTest(WineCase):

    def test_application_restarts_itself_exactly_once(self):
        marker = f"marker-{os.getpid()}"
        code = self.session.wine(PATHS["restarter"],
                            windows_path(PATHS["lazarix"]), marker,
                            env=self.env)
        self.assertEqual(code, 0)
        self.wait_for_log(self.record, 2)
        # Anything more would come from a process still running.
        self.wait_for_case_processes_to_end()
        entries = read_log(self.record)
        self.assertEqual(len(entries), 2, entries)
        first, fresh = entries
        self.assertTrue(first[2].endswith(marker), first)
        self.assertEqual(
            fresh[2],
            f'"{windows_path(PATHS["restarter"])}" relaunched {marker}')
        self.assertNotEqual(first[1], fresh[1])




if __name__ == "__main__":
    main()
