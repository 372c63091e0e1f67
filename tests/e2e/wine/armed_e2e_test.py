#!/usr/bin/env python3
"""End-to-end cases of the armed signal and of leaving the caller's job, for
the Windows program under Wine.

An application starts lazarix with creation flags 0 and its own process id,
and waits until lazarix is input-idle before it goes on (caller.exe). Run in
the session that wine_session.py started.
"""

import os

from wine_session import PATHS, WineCase, main, read_log, windows_path


class ArmedTest(WineCase):

    def run_caller(self, mode, *lazarix_options):
        """Runs caller.exe in `mode`; returns its exit code and report."""
        report = os.path.join(self.dir, "caller.txt")
        code = self.session.wine(
            PATHS["caller"], windows_path(report), mode,
            windows_path(PATHS["lazarix"]), *lazarix_options, env=self.env)
        return code, [entry[2] for entry in read_log(report)]

    def test_input_idle_only_once_the_caller_is_held(self):
        # Checked the moment WaitForInputIdle returns, with lazarix stopped:
        # its handle to the caller must already be open.
        code, lines = self.run_caller("held", "-t", "30000", "-x",
                                      self.recorder, "-a", "held")
        self.assertEqual(code, 0, lines)
        self.assertEqual(lines, ["idle 0", "held yes"])
        entries = self.wait_for_log(self.record, 1)
        self.assertEqual([e[2] for e in entries], [f'"{self.recorder}" held'])

    def test_a_missing_executable_is_refused_before_input_idle(self):
        # The caller waits for lazarix to become input-idle; lazarix must
        # end first (Wine's WaitForInputIdle then returns too), with 127, and
        # leave the caller alone: with "--timeout 0 --force" anything past
        # the check would terminate it.
        missing = windows_path(os.path.join(self.dir, "missing.exe"))
        code, lines = self.run_caller("refused", "--timeout", "0", "--force",
                                      "--", missing)
        self.assertEqual(code, 0, lines)
        self.assertEqual(len(lines), 4, lines)
        self.assertEqual(lines[1:],
                         ["lazarix ended", "exit 127", "caller alive"])
        self.assertEqual(read_log(self.record), [])

    def test_a_failure_after_the_caller_exited_reaches_the_user(self):
        # A GUI application hands itself over and exits; the --before
        # command then fails. Wine hands the Unix standard error on to a
        # program started without handles, so the line arrives there (with
        # no standard error and no console it would come in a box).
        output = os.path.join(self.dir, "stderr.txt")
        with open(output, "wb") as stderr:
            code = self.session.wine(
                PATHS["caller"], windows_path(os.path.join(self.dir, "c.txt")),
                "handed", windows_path(PATHS["lazarix"]), "--before",
                "exit 3", "--", self.recorder, env=self.env, stderr=stderr)
        self.assertEqual(code, 0)
        self.wait_for_case_processes_to_end()
        with open(output, "rb") as f:
            lines = f.read().splitlines()
        self.assertIn(b"lazarix: the --before command failed with exit code "
                      b"3; nothing was started", lines)
        self.assertEqual(read_log(self.record), [])

    def test_application_in_a_job_is_restarted_outside_it(self):
        # The job kills its processes when closed and allows breakaway. It is
        # closed while lazarix waits for the application, or once the
        # successor runs; lazarix and the successor must outlive it.
        report = windows_path(os.path.join(self.dir, "caller.txt"))
        successor = "successor in-job 0"
        for mode, expected in [
            ("job-wait", ["idle 0", "lazarix running", "closing job",
                          successor, "successor alive"]),
            ("job-exit", ["idle 0", "lazarix running", successor,
                          "closing job", "successor alive"]),
        ]:
            with self.subTest(mode=mode):
                path = os.path.join(self.dir, "caller.txt")
                if os.path.exists(path):
                    os.remove(path)
                code, lines = self.run_caller(
                    mode, "-t", "60000", "-x", windows_path(PATHS["caller"]),
                    "-a", report, "successor")
                self.assertEqual(code, 0, lines)
                self.assertEqual(lines, expected)
    def test_in_a_job_the_program_itself_is_never_waited_for(self):
        # The runner names lazarix's own identifier, from inside a job: the
        # copy outside the job must take the process the runner started for
        # itself, not wait for it (and with -f terminate it).
        report = os.path.join(self.dir, "runner.txt")
        code = self.session.wine(
            PATHS["caller"], windows_path(self.record), "in-job",
            windows_path(PATHS["runner"]), windows_path(report), "own",
            windows_path(PATHS["lazarix"]), "-t", "300", "-f", "-x",
            self.recorder, "-a", "own", env=self.env)
        lines = [entry[2] for entry in read_log(report)]
        self.assertEqual(code, 0, lines)
        self.assertEqual(lines[1:], ["exit 00000000"], lines)
        entries = self.wait_for_log(self.record, 1)
        self.assertEqual([e[2] for e in entries], [f'"{self.recorder}" own'])

    def test_in_a_job_the_exit_code_is_the_copys(self):
        # The copy times out on a target that never ends and reports it: the
        # process the caller started exits with the copy's 1, launching
        # nothing.
        sleeper, pid = self.start_sleeper(-1)
        code = self.session.wine(
            PATHS["caller"], windows_path(self.record), "in-job",
            windows_path(PATHS["lazarix"]), "-p", str(pid), "-t", "300", "-x",
            self.recorder, env=self.env)
        self.assertEqual(code, 1)
        self.assertEqual(read_log(self.record), [])
        self.assertIsNone(sleeper.poll(), "the target must be left running")

    def test_in_a_job_the_copy_writes_the_log(self):
        # The copy outside the job does the whole relaunch, so the log named
        # in the caller's environment must reach it.
        log = os.path.join(self.dir, "steps.log")
        code = self.session.wine(
            PATHS["caller"], windows_path(self.record), "in-job",
            windows_path(PATHS["lazarix"]), "-p", "0", "-x", self.recorder,
            "-a", "logged", env=dict(self.env, LAZARIX_LOG=windows_path(log)))
        self.assertEqual(code, 0)
        self.wait_for_log(self.record, 1)
        self.assertTrue(os.path.exists(log), "no log written")
        with open(log, encoding="utf-8") as f:
            texts = [line.split(" ", 2)[2] for line in f.read().splitlines()]
        self.assertTrue(texts[0].startswith("request: process 0, "), texts)
        self.assertTrue(texts[-1].startswith("launch: "), texts)

    def test_a_job_that_forbids_breakaway_keeps_the_program(self):
        # No copy can leave it: the program carries on inside the job.
        code = self.session.wine(
            PATHS["caller"], windows_path(self.record), "in-locked-job",
            windows_path(PATHS["lazarix"]), "-p", "0", "-x", self.recorder,
            "-a", "locked", env=self.env)
        self.assertEqual(code, 0)
        entries = self.wait_for_log(self.record, 1)
        self.assertEqual([e[2] for e in entries], [f'"{self.recorder}" locked'])

if __name__ == "__main__":
    main()
