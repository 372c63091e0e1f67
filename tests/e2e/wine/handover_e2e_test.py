#!/usr/bin/env python3
"""End-to-end cases of a safe hand-over, for the Windows program under Wine.

Only the process named is waited for or terminated: not the program itself,
not a younger process that took over the identifier, and a process that
refuses termination is still waited for. The command interpreter is the
system's, and every launch is made as a program that exits right after it
must make it. Run in the session that wine_session.py started.
"""

import os
import re
import shutil
import subprocess

from wine_session import (ARCH, PATHS, WINE_TIMEOUT, Trace, WineCase,
                          image_range, main, read_log, unescape, windows_path)

TERMINATION_EXIT_CODE = 0x4D524554
WAIT_AND_TERMINATE = "00101001"  # SYNCHRONIZE | PROCESS_TERMINATE | query
WAIT_ONLY = "00101000"  # SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION
WAIT_TERMINATE_NO_QUERY = "00100001"  # SYNCHRONIZE | PROCESS_TERMINATE
WAIT_NO_QUERY = "00100000"  # SYNCHRONIZE
COINIT_APARTMENTTHREADED_NO_OLE1DDE = 0x6
SEE_MASK_NOASYNC = 0x100
SYSTEM_INTERPRETER = r"c:\windows\system32\cmd.exe"

# Wine's shell traces each launch record as it receives it.
LAUNCH_LINE = re.compile(
    r'^([0-9a-f]{4}):trace:exec:SHELL_execute mask=0x([0-9a-f]+) .*?'
    r'file=L"((?:[^"\\]|\\.)*)"')


def launch_records(text, tid):
    """(fMask, lpFile) of every launch record the thread `tid` handed over."""
    records = []
    for line in text.splitlines():
        found = LAUNCH_LINE.match(line)
        if found and found.group(1) == tid:
            records.append((int(found.group(2), 16), unescape(found.group(3))))
    return records


class HandOverCase(WineCase):

    def run_traced(self, args, channels="+relay", cwd=None):
        """Runs a Windows program to its end; returns (exit code, trace)."""
        env = dict(self.env, WINEDEBUG="-all," + channels)
        trace_path = os.path.join(self.dir, "trace.txt")
        with open(trace_path, "wb") as trace_file:
            code = subprocess.run(
                [PATHS["wine"], *args], env=env, cwd=cwd,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=trace_file, timeout=WINE_TIMEOUT).returncode
        with open(trace_path, "rb") as trace_file:
            return code, trace_file.read().decode("utf-8", "replace")

    def pseudo_handle(self):
        return "ffffffff" if ARCH["name"] == "x86" else "ffffffffffffffff"

    def assert_creation_times_read(self, trace, handle):
        """The target's creation time was compared with the program's."""
        self.assertEqual(
            [c.arg_words()[0] for c in trace.by_program("GetProcessTimes")],
            [handle, self.pseudo_handle()])


class TargetTest(HandOverCase):
    """Targets created before the program."""

    def test_target_is_waited_for_even_when_it_refuses_termination(self):
        # A guarded target lets the program wait but not terminate, as an
        # elevated process does for a normal user.
        for guarded, opens in [(False, [WAIT_AND_TERMINATE]),
                               (True, [WAIT_AND_TERMINATE, WAIT_ONLY])]:
            with self.subTest(guarded=guarded):
                self.forget_launches()
                pid, release = self.release_during_wait(guarded)
                code, trace = self.run_lazarix(
                    f"-p {pid} -t 30000 -x {self.recorder} -a waited", release)
                self.assertEqual(code, 0)
                calls = trace.by_program("OpenProcess")
                self.assertEqual(
                    [c.arg_words() for c in calls],
                    [[access, "00000000", f"{pid:08x}"] for access in opens])
                self.assertEqual([c.result != 0 for c in calls],
                                 [False] * (len(opens) - 1) + [True])
                handle = f"{calls[-1].result:08x}"
                self.assert_creation_times_read(trace, handle)
                self.assertEqual(
                    [(w.arg_words(), w.result)
                     for w in trace.by_program("WaitForSingleObject")],
                    [([handle, "00007530"], 0)])
                self.assertEqual(trace.by_program("TerminateProcess"), [])
                self.assertEqual(
                    [c.arg_words() for c in trace.by_program("CloseHandle")],
                    [[handle]])
                # COM costs nothing between the target's end and the launch,
                # and comes only after the open: it may wait on the message
                # queue, which would tell the caller it is held too early.
                com = trace.by_program("CoInitializeEx")
                self.assertEqual(len(com), 1)
                self.assertLess(trace.index(calls[-1]), trace.index(com[0]))
                self.assertLess(
                    trace.index(com[0]),
                    trace.index(trace.by_program("WaitForSingleObject")[0]))
                self.assert_launched(trace, "waited")

    def test_target_without_the_query_right_is_waited_for(self):
        # Its creation time cannot be read, yet it is the process named: it
        # is waited for, and terminated where that right is granted.
        opens = [WAIT_AND_TERMINATE, WAIT_ONLY, WAIT_TERMINATE_NO_QUERY]
        for guard, options, expected_opens, terminated in [
            ("wait-only", "-t 30000", [*opens, WAIT_NO_QUERY], False),
            ("wait-terminate", "-t 300 -f", opens, True),
        ]:
            with self.subTest(guard=guard):
                self.forget_launches()
                release = os.path.join(self.dir, f"release-{guard}")
                sleeper, pid = self.start_sleeper(
                    -1, None if terminated else release, guarded=guard)
                code, trace = self.run_lazarix(
                    f"-p {pid} {options} -x {self.recorder} -a {guard}",
                    None if terminated else
                    lambda: open(release, "w").close())
                self.assertEqual(code, 0)
                calls = trace.by_program("OpenProcess")
                self.assertEqual(
                    [c.arg_words() for c in calls],
                    [[access, "00000000", f"{pid:08x}"]
                     for access in expected_opens])
                handle = f"{calls[-1].result:08x}"
                self.assertNotEqual(calls[-1].result, 0)
                self.assertEqual(
                    [(c.arg_words()[0], c.result)
                     for c in trace.by_program("GetProcessTimes")],
                    [(handle, 0)])
                waits = [(w.arg_words()[0], w.result)
                         for w in trace.by_program("WaitForSingleObject")]
                self.assertEqual(
                    [(t.arg_words()[0], t.result != 0)
                     for t in trace.by_program("TerminateProcess")],
                    [(handle, True)] if terminated else [])
                self.assertEqual(waits, [(handle, 0x102), (handle, 0)]
                                 if terminated else [(handle, 0)])
                self.assert_launched(trace, guard)
                sleeper.wait(timeout=WINE_TIMEOUT)

    def test_guarded_target_is_never_joined_by_a_successor(self):
        sleeper, pid = self.start_sleeper(-1, guarded=True)
        code, trace = self.run_lazarix(f"-p {pid} -t 300 -x {self.recorder}")
        self.assertEqual(code, 1)
        self.assertEqual(trace.message_boxes(), [
            (0, "Process shutdown failed or timed out", "Lazarix", 0x10)])
        self.assertEqual(trace.by_program("ShellExecuteExW"), [])
        self.assertEqual(read_log(self.record), [])
        self.assertIsNone(sleeper.poll(), "the target must be left running")

        # Forced: the termination is refused, so nothing waits for it to
        # take effect, and the launch follows as it does for any termination.
        code, trace = self.run_lazarix(
            f"-p {pid} -t 300 -f -x {self.recorder}")
        self.assertEqual(code, 0)
        handle = f"{trace.by_program('OpenProcess')[-1].result:08x}"
        terminations = trace.by_program("TerminateProcess")
        self.assertEqual(
            [(t.arg_words(), t.result) for t in terminations],
            [([handle, f"{TERMINATION_EXIT_CODE:08x}"], 0)])
        self.assertEqual(
            [(w.arg_words(), w.result)
             for w in trace.by_program("WaitForSingleObject")],
            [([handle, "0000012c"], 0x102)])
        self.assert_launched(trace, "")
        self.assertIsNone(sleeper.poll())
        sleeper.kill()
        sleeper.wait(timeout=WINE_TIMEOUT)


class IdentityTest(HandOverCase):
    """Identifiers that cannot name the caller's process."""

    def run_runner(self, mode, options, argument):
        """Runs lazarix through the runner; returns (report, its trace)."""
        report = os.path.join(self.dir, "runner.txt")
        if os.path.exists(report):
            os.remove(report)
        code, text = self.run_traced([
            PATHS["runner"], windows_path(report), mode,
            windows_path(PATHS["lazarix"]), *options.split(" "),
            "-x", self.recorder, "-a", argument])
        self.assertEqual(code, 0)
        lines = [entry[2] for entry in read_log(report)]
        started = lines[0].split(" ")
        self.assertEqual(started[0], "lazarix", lines)
        tid = f"{int(started[2]):04x}"
        return lines, Trace(text, image_range(PATHS["lazarix"]), tid)

    def assert_left_alone(self, trace):
        self.assertEqual(trace.by_program("WaitForSingleObject"), [])
        self.assertEqual(trace.by_program("TerminateProcess"), [])
        self.assertEqual(trace.message_boxes(), [])

    def test_own_identifier_is_neither_waited_for_nor_terminated(self):
        # Taken for another process, the first would terminate the program
        # itself, the second would wait for ever.
        for options in ["-t 300 -f", "/t -1"]:
            with self.subTest(options=options):
                self.forget_launches()
                lines, trace = self.run_runner("own", options, "own")
                self.assertEqual(lines[1:], ["exit 00000000"])
                self.assertEqual(trace.by_program("OpenProcess"), [])
                self.assert_left_alone(trace)
                self.assert_launched(trace, "own")

    def test_younger_process_with_the_identifier_is_left_alone(self):
        for options in ["-t 300 -f", "-t 300"]:
            with self.subTest(options=options):
                self.forget_launches()
                lines, trace = self.run_runner("younger", options, "younger")
                younger = int(lines[1].split(" ")[1])
                self.assertEqual(lines[2:], ["exit 00000000", "younger alive"])
                # Opened to read its creation time, then let go.
                opened = trace.by_program("OpenProcess")
                self.assertEqual([c.arg_words() for c in opened], [
                    [WAIT_AND_TERMINATE, "00000000", f"{younger:08x}"]])
                handle = f"{opened[0].result:08x}"
                self.assert_creation_times_read(trace, handle)
                self.assertEqual(
                    [c.arg_words() for c in trace.by_program("CloseHandle")],
                    [[handle]])
                self.assert_left_alone(trace)
                self.assert_launched(trace, "younger")


class InterpreterTest(HandOverCase):

    def test_planted_cmd_never_runs_and_launches_outlast_the_program(self):
        # A Cmd.exe beside the program and another in the current directory
        # record it if they ever run.
        program_dir = os.path.join(self.dir, "program")
        current_dir = os.path.join(self.dir, "current")
        for folder in (program_dir, current_dir):
            os.makedirs(folder)
            shutil.copy(PATHS["recorder"], os.path.join(folder, "Cmd.exe"))
        program = os.path.join(program_dir, "lazarix.exe")
        shutil.copy(PATHS["lazarix"], program)

        recorded = [f"{self.recorder} via-c", f'"{self.recorder}" final']
        code, text = self.run_traced(
            [windows_path(program), "-p", "0", "-c", self.recorder, "via-c",
             "-x", self.recorder, "-a", "final"],
            channels="+relay,+exec", cwd=current_dir)
        self.assertEqual(code, 0)
        trace = Trace(text, image_range(program))
        entries = self.wait_for_log(self.record, len(recorded))
        self.assertEqual([e[2].rstrip() for e in entries], recorded)

        launches = trace.by_program("ShellExecuteExW")
        self.assertEqual(len(launches), 2)
        records = launch_records(text, trace.main_tid)
        self.assertEqual(len(records), 2, records)
        self.assertEqual([file.lower() for _, file in records],
                         [SYSTEM_INTERPRETER, self.recorder.lower()])
        for mask, _ in records:
            self.assertTrue(mask & SEE_MASK_NOASYNC, hex(mask))
        # COM is entered once, before the first launch.
        com = trace.by_program("CoInitializeEx")
        self.assertEqual(
            [(c.arg_words(), c.result) for c in com],
            [(["00000000", f"{COINIT_APARTMENTTHREADED_NO_OLE1DDE:08x}"], 0)])
        self.assertLess(trace.index(com[0]), trace.index(launches[0]))


if __name__ == "__main__":
    main()
