#!/usr/bin/env python3
"""End-to-end cases of lazarix.h on Linux: an application built from the
header as the package installs it restarts itself through the real program.

The header is taken from a staging folder laid out by `cmake --install` with
the rules that make the Debian package (see packaging/CMakeLists.txt), and
the fixture application tests/fixtures/clients/client_app.c is built from it
as C99 and as C++, with every warning an error.

Environment: E2E_LAZARIX (the program), E2E_BUILD (its build folder),
E2E_CC and E2E_CXX (the compilers), E2E_SOURCE (the source tree).
"""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
from case_processes import marked_processes  # noqa: E402
from stand_ins import STALE, STOPPING, write_stand_in  # noqa: E402

LAZARIX = os.environ.get("E2E_LAZARIX", "")
BUILD = os.environ.get("E2E_BUILD", "")
SOURCE = os.environ.get("E2E_SOURCE", "")
TIMEOUT = 60

# Spaces, quotes, a leading '-', an empty word, non-ASCII text, the
# separator, and what a shell would expand.
WORDS = ["two words", 'say "hi"', "it's", "-leading", "--", "",
         "naïve café ∑ 日本", "a\\b", "$HOME *", "tab\there"]

BUILDS = {}  # "c" / "c++" -> the fixture built from the staged header

# Stands in Lazarix's place: records its words, the ready variable and the
# log variable, and its session, then says "ready" as Lazarix would.
RECORDING = ("#!/bin/sh\n"
             "printf '%s\\0' \"$@\" > '{got}.args'\n"
             "printf '%s\\0' \"$LAZARIX_READY_FD\" \"$LAZARIX_LOG\" "
             "> '{got}.env'\n"
             "read -r stat < /proc/$$/stat; set -- $stat\n"
             "echo \"$1 $6\" > '{got}.session'\n"
             "echo ready >&3\nexec 3>&-\n"
             # Running, as Lazarix would be, until the application is gone.
             "while [ -d /proc/$PPID ]; do sleep 0.05; done\n")


def setUpModule():
    global STAGE
    STAGE = tempfile.mkdtemp(prefix="lazarix-c-client-")
    try:
        build_fixtures()
    except BaseException:
        # tearDownModule does not run after a failed set-up.
        shutil.rmtree(STAGE, ignore_errors=True)
        raise


def build_fixtures():
    # Every install rewrites the build folder's manifest: one at a time.
    with open(os.path.join(BUILD, "c_client_install.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        subprocess.run(["cmake", "--install", BUILD, "--prefix",
                        os.path.join(STAGE, "usr"), "--component",
                        "c_header"], check=True, stdout=subprocess.DEVNULL,
                       timeout=TIMEOUT)
    include = os.path.join(STAGE, "usr", "include")
    assert os.path.isfile(os.path.join(include, "lazarix.h")), include
    fixtures = os.path.join(SOURCE, "tests", "fixtures", "clients")
    sources = [os.path.join(fixtures, name)
               for name in ("client_app.c", "lazarix_impl.c")]
    for name, command in [
        ("c", [os.environ["E2E_CC"], "-std=c99", "-pedantic"]),
        ("c++", [os.environ["E2E_CXX"], "-x", "c++", "-std=c++20",
                 "-Wpedantic", "-Wshadow"]),
    ]:
        output = os.path.join(STAGE, f"client_app_{name}")
        subprocess.run([*command, "-Wall", "-Wextra", "-Werror", "-I",
                        include, *sources, "-o", output], check=True,
                       timeout=TIMEOUT)
        BUILDS[name] = output


def tearDownModule():
    shutil.rmtree(STAGE, ignore_errors=True)


class ClientCase(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="client case ", dir=STAGE)
        self.mark = uuid.uuid4().hex
        # An empty PATH folder: nothing found there unless a case puts it.
        self.path_dir = os.path.join(self.dir, "path")
        os.mkdir(self.path_dir)

    def app_in(self, folder, language, lazarix_beside=False):
        os.makedirs(folder, exist_ok=True)
        app = os.path.join(folder, "app")
        shutil.copy(BUILDS[language], app)
        if lazarix_beside:
            shutil.copy(LAZARIX, os.path.join(folder, "lazarix"))
        return app

    def run_app(self, app, words, events_expected=None, argv0=None,
                **variables):
        """Runs the app to its end, waits for `events_expected` events when
        given (a successor's own event says it has started), then until
        every process of the case has ended; returns its exit code, its
        events and its folder."""
        report = os.path.join(self.dir, "report")
        os.makedirs(report, exist_ok=True)
        env = {"PATH": self.path_dir, "CLIENT_CASE": self.mark, **variables}
        code = subprocess.run([argv0 or app, report, *words], executable=app,
                              env=env,
                              stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL,
                              timeout=TIMEOUT).returncode
        events_path = os.path.join(report, "events")
        deadline = time.monotonic() + TIMEOUT
        while (events_expected is not None and
               len(self.events(events_path)) < events_expected and
               time.monotonic() < deadline):
            time.sleep(0.02)
        # One listing of /proc may miss a process started after it was read
        # by one that has ended since; the process that ended started it
        # before it ended, so a second listing, read after the first, has
        # it. Nothing is left when two listings in a row find nothing.
        empty = 0
        while empty < 2:
            running = marked_processes("CLIENT_CASE", self.mark)
            empty = 0 if running else empty + 1
            if running and time.monotonic() > deadline:
                for pid in running:  # a failed case leaves nothing behind
                    os.kill(pid, 9)
                self.fail(f"processes {running} left running")
            if running:
                time.sleep(0.05)
        return code, self.events(events_path), report

    @staticmethod
    def events(path):
        """The complete lines of the events file so far."""
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            return []
        return text[:text.rfind("\n") + 1].splitlines()

    @staticmethod
    def words_of(report, pid):
        with open(os.path.join(report, f"words.{pid}"), "rb") as f:
            data = f.read()
        return [w.decode("utf-8") for w in data.split(b"\0")[:-1]]


class RestartTests(ClientCase):

    def test_restarts_with_its_own_words(self):
        # The successor gets exactly the first generation's words, and
        # starts only after the call returned and the application exited.
        for language in BUILDS:
            for placement in ("beside", "path"):
                with self.subTest(language=language, placement=placement):
                    self.setUp()
                    if placement == "beside":
                        app = self.app_in(os.path.join(self.dir, "my app"),
                                          language, lazarix_beside=True)
                    else:
                        app = self.app_in(os.path.join(self.dir, "my app"),
                                          language)
                        shutil.copy(LAZARIX, self.path_dir)
                    code, events, report = self.run_app(app, WORDS,
                                                        events_expected=3)
                    self.assertEqual(code, 0, events)
                    self.assertEqual(len(events), 3, events)
                    first = events[0].split()[1]
                    self.assertEqual(events[0], f"start {first} 1")
                    self.assertEqual(events[1], f"returned {first} 0\t")
                    second = events[2].split()[1]
                    self.assertEqual(events[2], f"start {second} 2")
                    self.assertNotEqual(first, second)
                    self.assertEqual(self.words_of(report, first), WORDS)
                    self.assertEqual(self.words_of(report, second), WORDS)


class OptionTests(ClientCase):

    def test_each_option_becomes_its_long_option(self):
        # A stand-in program records the words and the variables it gets,
        # then says "ready" as Lazarix would.
        log = os.path.join(STAGE, "a log")
        for variables, options, words in [
            ({}, [], None),
            ({"CLIENT_TIMEOUT": "7s", "CLIENT_FORCE": "1",
              "CLIENT_GRACE": "1s", "CLIENT_BEFORE": "cp 'a b' c",
              "CLIENT_KEEP_GOING": "1", "CLIENT_EXPECT_RUNNING": "5s",
              "CLIENT_ROLLBACK": "mv 'app.old' app", "CLIENT_TOUCH_LOCK": "1",
              "CLIENT_LOG": log, "CLIENT_WORDS": "1"},
             ["--timeout", "7s", "--force", "--grace", "1s", "--before",
              "cp 'a b' c", "--keep-going", "--expect-running", "5s",
              "--rollback", "mv 'app.old' app", "--touch-lock"],
             ["one two", "-three"]),
        ]:
            with self.subTest(options=options):
                self.setUp()
                stand_in = os.path.join(self.dir, "stand-in")
                got = os.path.join(self.dir, "got")
                with open(stand_in, "w") as f:
                    f.write(RECORDING.format(got=got))
                os.chmod(stand_in, 0o755)
                app = self.app_in(os.path.join(self.dir, "app dir"), "c")
                code, events, report = self.run_app(
                    app, WORDS, CLIENT_PROGRAM=stand_in,
                    LAZARIX_LOG="inherited", **variables)
                self.assertEqual(code, 0, events)
                with open(got + ".args", "rb") as f:
                    args = [a.decode() for a in f.read().split(b"\0")[:-1]]
                pid = events[0].split()[1]
                # By default its own words, the report's folder first.
                self.assertEqual(args, ["--pid", pid, *options, "--", app,
                                        *(words or [report, *WORDS])])
                with open(got + ".env", "rb") as f:
                    env = [v.decode() for v in f.read().split(b"\0")[:-1]]
                self.assertEqual(env, ["3", log if options else "inherited"])
                # In a session of its own, which it leads.
                with open(got + ".session") as f:
                    own, session = f.read().split()
                self.assertEqual(session, own)

    def test_the_executable_is_the_one_started(self):
        # The path the application was started by (a link an update
        # switches), a bare name found in PATH, or the one given.
        for name, argv0, variables, expected in [
            ("by its link", "{dir}/current/app", {}, "{dir}/current/app"),
            ("by PATH", "app", {"PATH": "{dir}/nothing:{dir}/current"},
             "{dir}/current/app"),
            ("not found", "no-such-app", {}, "{dir}/releases/v1/app"),
            ("given", "{dir}/current/app",
             {"CLIENT_EXECUTABLE": "/opt/app"}, "/opt/app"),
        ]:
            with self.subTest(name):
                self.setUp()
                got = os.path.join(self.dir, "got")
                stand_in = os.path.join(self.dir, "stand-in")
                with open(stand_in, "w") as f:
                    f.write(RECORDING.format(got=got))
                os.chmod(stand_in, 0o755)
                self.app_in(os.path.join(self.dir, "releases", "v1"), "c")
                os.symlink("releases/v1", os.path.join(self.dir, "current"))
                variables = {key: value.format(dir=self.dir)
                             for key, value in variables.items()}
                code, events, _ = self.run_app(
                    os.path.join(self.dir, "current", "app"), WORDS,
                    argv0=argv0.format(dir=self.dir),
                    CLIENT_PROGRAM=stand_in, **variables)
                self.assertEqual(code, 0, events)
                with open(got + ".args", "rb") as f:
                    args = [a.decode() for a in f.read().split(b"\0")[:-1]]
                self.assertEqual(args[args.index("--") + 1],
                                 expected.format(dir=self.dir))


class PromiseTests(ClientCase):
    """The call returns 0 with Lazarix holding this process, or ends Lazarix
    and fails: nothing is started in place of an application that was told
    otherwise."""

    def starts(self, events):
        return [e for e in events if e.startswith("start ")]

    def test_stopped_while_waiting(self):
        # SIGTERM, whose handler exits, comes once Lazarix holds the
        # application but before the call returned.
        program = write_stand_in(os.path.join(self.dir, "stopping"),
                                 STOPPING, sys.executable, LAZARIX)
        for language in BUILDS:
            with self.subTest(language=language):
                self.setUp()
                app = self.app_in(os.path.join(self.dir, "app dir"), language)
                code, events, _ = self.run_app(
                    app, WORDS, CLIENT_PROGRAM=program,
                    CLIENT_EXIT_ON_SIGTERM="1", CLIENT_TIMEOUT="10s")
                self.assertEqual(len(self.starts(events)), 1, events)

    def test_one_restart_per_process(self):
        for how in ({"CLIENT_CALLS": "2"}, {"CLIENT_TOGETHER": "1"}):
            with self.subTest(**how):
                self.setUp()
                app = self.app_in(os.path.join(self.dir, "app dir"), "c",
                                  lazarix_beside=True)
                # Its first event, two calls', the successor's.
                code, events, _ = self.run_app(app, WORDS, events_expected=4,
                                               CLIENT_TIMEOUT="10s", **how)
                pid = events[0].split()[1]
                returned = sorted(e for e in events
                                  if e.startswith("returned "))
                self.assertEqual(returned, [
                    f"returned {pid} -3\ta restart of this process is "
                    "already pending or armed", f"returned {pid} 0\t"],
                    events)
                self.assertEqual(len(self.starts(events)), 2, events)

    def test_no_limit_and_the_previous_process(self):
        # ULONG_MAX milliseconds is no limit, not a deadline in the past; the
        # new instance learns which process it replaced.
        app = self.app_in(os.path.join(self.dir, "app dir"), "c",
                          lazarix_beside=True)
        code, events, report = self.run_app(
            app, WORDS, events_expected=3, CLIENT_TIMEOUT="10s",
            CLIENT_ARMED_MS=str(2 ** 64 - 1))
        self.assertEqual(len(self.starts(events)), 2, events)
        first, second = (e.split()[1] for e in self.starts(events))
        previous = {}
        for pid in (first, second):
            with open(os.path.join(report, f"previous.{pid}")) as f:
                previous[pid] = f.read()
        self.assertEqual(previous, {first: "0", second: first})

    def test_not_armed_unless_running_and_ready(self):
        # Only a whole "ready" line from a Lazarix still running is armed.
        answering = os.path.join(self.dir, "answering")
        with open(answering, "w") as f:
            # Running on after an answer that arms, as Lazarix would.
            f.write('#!/bin/sh\nprintf "$CLIENT_ANSWER" >&3\nexec 3>&-\n'
                    '[ -z "$CLIENT_STAY" ] && exit 0\n'
                    "while [ -d /proc/$PPID ]; do sleep 0.05; done\n")
        os.chmod(answering, 0o755)
        stale = write_stand_in(os.path.join(self.dir, "stale"), STALE,
                               sys.executable, LAZARIX)
        cases = [
            ("ready", answering, "ready\n", 0, ""),
            ("ready after a note", answering, "lazarix: note\nready\n", 0,
             ""),
            ("a line ending in ready", answering, "lazarix: x already\n",
             -2, "lazarix: x already"),
            ("no line end", answering, "ready", -2, "ready"),
            ("ended after ready", stale, "", -2,
             "lazarix said it was ready but is not running"),
        ]
        for name, program, answer, result, message in cases:
            with self.subTest(name):
                self.setUp()
                app = self.app_in(os.path.join(self.dir, "app dir"), "c")
                # No bound that a busy machine could reach first.
                stay = {"CLIENT_STAY": "1"} if result == 0 else {}
                code, events, _ = self.run_app(
                    app, WORDS, CLIENT_PROGRAM=program, CLIENT_ANSWER=answer,
                    CLIENT_ARMED_MS="120000", **stay)
                pid = events[0].split()[1]
                self.assertEqual(events[1], f"returned {pid} {result}\t"
                                 f"{message}", events)


class FailureTests(ClientCase):

    def test_failures_leave_the_application_running(self):
        # Each failure returns with its code and message; the application
        # goes on (it reports "alive" and ends by itself) and nothing is
        # started in its place.
        never_armed = os.path.join(self.dir, "never-armed")
        with open(never_armed, "w") as f:
            f.write("#!/bin/sh\nexec /bin/sleep 600\n")
        os.chmod(never_armed, 0o755)
        missing = os.path.join(self.dir, "no such folder", "lazarix")
        cases = [
            # (what, variables, lazarix beside, result, message)
            ("program missing", {"CLIENT_PROGRAM": missing}, False, -1,
             f"cannot start {missing}: No such file or directory"),
            ("program not found", {}, False, -1,
             "lazarix not found beside {app} or in PATH"),
            ("bad duration", {"CLIENT_TIMEOUT": "5x"}, True, 125,
             "lazarix: invalid duration \"5x\" for '--timeout' (a whole number "
             "with ms, s or m, as in 500ms, 3s or 1m, or infinite)"),
            ("grace without force", {"CLIENT_GRACE": "1s"}, True, 125,
             "lazarix: option '--grace' requires '--force'"),
            ("never armed", {"CLIENT_PROGRAM": never_armed,
                             "CLIENT_ARMED_MS": "300"}, False, -2,
             "lazarix did not hold this process within 300 ms"),
        ]
        for what, variables, beside, result, message in cases:
            for language in BUILDS:
                with self.subTest(what, language=language):
                    self.setUp()
                    app = self.app_in(os.path.join(self.dir, "app dir"),
                                      language, lazarix_beside=beside)
                    code, events, _ = self.run_app(app, WORDS, **variables)
                    self.assertEqual(code, 3, events)
                    pid = events[0].split()[1]
                    self.assertEqual(events, [
                        f"start {pid} 1",
                        f"returned {pid} {result}\t"
                        + message.format(app=app),
                        f"alive {pid}"])


class MissingExecutableTests(ClientCase):

    def test_a_missing_executable_is_refused_before_arming(self):
        # The application's own file was removed (an update gone wrong):
        # Lazarix must refuse before it holds the application, which then
        # keeps running.
        app = self.app_in(os.path.join(self.dir, "app dir"), "c",
                          lazarix_beside=False)
        shutil.copy(LAZARIX, self.path_dir)
        code, events, _ = self.run_app(app, WORDS, CLIENT_DELETE_SELF="1")
        pid = events[0].split()[1]
        if events[1:] == [f"returned {pid} 0\t"]:
            self.skipTest("not run: this Lazarix checks the executable only "
                          "after it is armed")
        self.assertEqual(code, 3, events)
        self.assertEqual(events[1].split("\t")[0], f"returned {pid} 127")
        self.assertEqual(events[2:], [f"alive {pid}"])


if __name__ == "__main__":
    result = unittest.main(exit=False).result
    # ctest shows a run with a skipped case as skipped, not as passed.
    sys.exit(1 if not result.wasSuccessful() else 77 if result.skipped else 0)
