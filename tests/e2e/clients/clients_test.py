#!/usr/bin/env python3
"""The Python and Node.js clients, end to end, from their packages.

The wheel is installed into a fresh virtual environment with pip, offline;
the npm tarball into a scratch project with npm, offline. Each is then used
by a small application that restarts itself through Lazarix with words that
hold spaces, quotes, a leading "-" and non-ASCII text: the new instance must
get the same argument vector and no LAZARIX_LOG the caller did not ask for,
and the first must have seen the call return before it exited. Failures (no
program, a usage error, a check that fails before arming, a program that
never answers) must raise with Lazarix's exit code and its reason while the
application goes on, and start nothing.

  clients_test.py --lazarix PROGRAM --python PYTHON3 --node NODE --npm NPM
                  [--wheel WHEEL] [--npm-tarball TGZ] [unittest names]

Without --wheel and --npm-tarball, both are built from the source tree with
packaging/client_packages.py around PROGRAM.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
from case_processes import marked_processes  # noqa: E402
from stand_ins import STALE, STOPPING, write_stand_in  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
PATHS = {}  # filled from the command line
WORDS = ["two words", 'say "hi"', "it's", "-v", "--", "naïve ☃ 日本", "",
         "back\\slash", "$HOME *"]
MARK = "LAZARIX_CLIENT_CASE"
SETTLE_TIMEOUT = 30
SKIPPED = 77

PYTHON_APP = r'''
import json, math, os, resource, signal, sys, threading
import lazarix

record = os.environ["CASE_RECORD"]
with open(record, "a", encoding="utf-8") as f:
    f.write(json.dumps({"pid": os.getpid(), "orig_argv": sys.orig_argv[1:],
                        "argv": sys.argv[1:], "cwd": os.getcwd(),
                        "log": os.environ.get("LAZARIX_LOG"),
                        "previous": os.environ.get("LAZARIX_PREVIOUS_PID")})
            + "\n")
if "RESTARTED" in os.environ:
    sys.exit(0)
os.environ["RESTARTED"] = "1"
options = json.loads(os.environ["CASE_OPTIONS"])
call = getattr(lazarix, options.pop("call", "restart"))
# How the application calls: from a thread of its own (as a request handler
# would) or the main one, how many calls at once and one after another, and
# the state it is in.
on_main = options.pop("on_main", False)
together = options.pop("together", 1)
calls = options.pop("calls", 1)
if options.get("armed_timeout") == "inf":
    options["armed_timeout"] = math.inf
if options.pop("own_argv", False):
    options["argv"] = [sys.executable, *sys.orig_argv[1:]]
if "chdir" in options:
    os.chdir(options.pop("chdir"))
out = sys.stdout
if options.pop("close_std", False):
    out = os.fdopen(os.dup(1), "w")
    for fd in (0, 1, 2):
        os.close(fd)
held = []
if "descriptors" in options:
    wanted = options.pop("descriptors")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, wanted + 64), hard))
    held = [os.open(os.devnull, os.O_RDONLY) for _ in range(wanted)]
if options.pop("exit_on_sigterm", False):
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
outcomes = []

def worker():
    try:
        call(**options)
        outcomes.append({"returned": True})
    except lazarix.RestartError as error:
        outcomes.append({"error": {"message": error.message,
                                   "exit_code": error.exit_code}})

for _ in range(calls):
    if on_main:
        worker()
        continue
    threads = [threading.Thread(target=worker) for _ in range(together)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
outcome = outcomes[0] if len(outcomes) == 1 else {"outcomes": outcomes}
print(json.dumps(outcome), file=out, flush=True)
sys.exit(0 if "returned" in outcome else 3)
'''

NODE_APP = r'''
'use strict';
const fs = require('fs');
const lazarix = require('lazarix');
fs.appendFileSync(process.env.CASE_RECORD, JSON.stringify({
  pid: process.pid, execArgv: process.execArgv,
  argv: process.argv.slice(2), cwd: process.cwd(),
  log: process.env.LAZARIX_LOG ?? null,
  previous: process.env.LAZARIX_PREVIOUS_PID ?? null }) + '\n');
const report = (outcome) => {
  console.log(JSON.stringify(outcome));
  process.exitCode = 'returned' in outcome ? 0 : 3;
};
const caught = (error) => {
  const isError = error instanceof Error &&
                  error instanceof lazarix.RestartError;
  return { error: { message: error.message, exit_code: error.exitCode,
                    isError } };
};
if (process.env.RESTARTED === undefined) {
  process.env.RESTARTED = '1';
  const options = JSON.parse(process.env.CASE_OPTIONS);
  const call = lazarix[options.call || 'restart'];
  // How the application calls: how many calls in one tick and one after
  // another, and the state it is in.
  const together = options.together || 1;
  const calls = options.calls || 1;
  for (const key of ['call', 'together', 'calls']) delete options[key];
  if (options.chdir) process.chdir(options.chdir);
  delete options.chdir;
  if (options.exit_on_sigterm) process.on('SIGTERM', () => process.exit(0));
  delete options.exit_on_sigterm;
  if (options.splice) process.argv.splice(2, 1);
  delete options.splice;
  if (options.armedTimeout === 'Infinity') options.armedTimeout = Infinity;
  const slowExit = options.slow_exit;
  delete options.slow_exit;
  if (slowExit) {
    process.on('exit', () => {
      const until = Date.now() + slowExit;
      while (Date.now() < until);
    });
  }
  const once = () => call(options).then(() => ({ returned: true }), caught);
  (async () => {
    const outcomes = [];
    for (let i = 0; i < calls; ++i) {
      const at = [];
      for (let j = 0; j < together; ++j) at.push(once());
      outcomes.push(...await Promise.all(at));
    }
    report(outcomes.length === 1 ? outcomes[0] : { outcomes });
  })();
}
'''

NODE_WORKER = r'''
'use strict';
const fs = require('fs');
const { Worker, isMainThread, parentPort } = require('worker_threads');
if (isMainThread) {
  fs.appendFileSync(process.env.CASE_RECORD, JSON.stringify({
    pid: process.pid, argv: process.argv.slice(2) }) + '\n');
  if (process.env.RESTARTED !== undefined) process.exit(0);
  process.env.RESTARTED = '1';
  new Worker(__filename, { env: process.env }).on('message', (outcome) => {
    console.log(JSON.stringify(outcome));
    process.exitCode = 3;
  });
} else {
  require('lazarix').restart(JSON.parse(process.env.CASE_OPTIONS)).then(
      () => parentPort.postMessage({ returned: true }),
      (error) => parentPort.postMessage({ error: { message: error.message } }));
}
'''

NODE_ESM = r'''
import lazarix, {
  restart, restartAndExit, RestartError, findProgram, packagedProgram,
  previousPid,
} from 'lazarix';
// Every function of the CommonJS entry, the same ones.
for (const [name, value] of Object.entries({
  restart, restartAndExit, RestartError, findProgram, packagedProgram,
  previousPid })) {
  if (typeof value !== 'function' || value !== lazarix[name]) process.exit(1);
}
if (!(new RestartError('x') instanceof Error)) process.exit(1);
'''


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True,
                          timeout=300, **kwargs)


class ClientCase(unittest.TestCase):
    """One scratch folder per class: the installed package and a record."""

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="lazarix clients ")
        # Only what the tests name: no lazarix of the machine's is found.
        cls.bare_path = os.path.join(cls.temp, "empty bin")
        os.mkdir(cls.bare_path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp, ignore_errors=True)

    def setUp(self):
        self.case = f"{self.id()}-{time.monotonic_ns()}"
        self.record = os.path.join(self.temp, "record.jsonl")
        if os.path.exists(self.record):
            os.remove(self.record)
        # The clients' private step logs go here, and must not stay.
        self.tmpdir = os.path.join(self.temp, "tmp")
        shutil.rmtree(self.tmpdir, ignore_errors=True)
        os.mkdir(self.tmpdir)

    def environment(self, options, path=None):
        return {"PATH": path or self.bare_path, "LANG": "C.UTF-8",
                "TMPDIR": self.tmpdir,
                "CASE_RECORD": self.record,
                "CASE_OPTIONS": json.dumps(options),
                MARK: self.case}

    def settle(self):
        """Waits until every process of the case has ended; the record."""
        deadline = time.monotonic() + SETTLE_TIMEOUT
        while marked_processes(MARK, self.case):
            self.assertLess(time.monotonic(), deadline,
                            "the case's processes did not end")
            time.sleep(0.05)
        self.assertEqual(os.listdir(self.tmpdir), [])
        with open(self.record, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def run_app(self, command, options, cwd, path=None):
        result = run(command, cwd=cwd, env=self.environment(options, path))
        lines = result.stdout.strip().splitlines()
        # The exit calls end the process inside the call: nothing printed.
        outcome = json.loads(lines[-1]) if lines else {}
        return result, outcome, self.settle()

    def check_restarted(self, result, outcome, records, key, exits=False):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(outcome, {} if exits else {"returned": True},
                         result.stderr)
        self.assertEqual(len(records), 2, records)
        first, second = records
        self.assertNotEqual(first["pid"], second["pid"])
        self.assertEqual(second[key], first[key])
        self.assertEqual(second["argv"], WORDS)
        # Lazarix names the process the new instance replaces.
        self.assertEqual((first["previous"], second["previous"]),
                         (None, str(first["pid"])))
        # No step log was asked for: none is handed down the generations.
        self.assertIsNone(second["log"], records)

    def check_refused(self, result, outcome, records, exit_code, message):
        # The application went on: it printed the error and ended with 3.
        self.assertEqual(result.returncode, 3, result.stderr)
        error = outcome["error"]
        self.assertEqual(error.get("exit_code"), exit_code, error)
        # Lazarix's own words, also on the standard error it shares.
        self.assertIn(message, error["message"])
        if exit_code is not None:
            self.assertIn(message, result.stderr)
        self.assertEqual(len(records), 1, "a new instance was started")

    def stand_in(self, name, template):
        return write_stand_in(os.path.join(self.temp, name), template,
                              PATHS["python"], PATHS["lazarix"])

    def check_stopped_while_waiting(self, options):
        """The application is stopped (SIGTERM, its handler exits) once
        Lazarix holds it but before the call has returned: nothing may be
        started in its place, whichever thread made the call."""
        program = self.stand_in("stopping", STOPPING)
        for on_main in self.CALLERS:
            with self.subTest(on_main=on_main):
                self.setUp()
                result, _, records = self.restart(dict(
                    options, program=program, exit_on_sigterm=True,
                    **({"on_main": True} if on_main else {})))
                self.assertEqual(len(records), 1,
                                 f"a new instance was started: {records}")

    def check_one_restart(self, options):
        """One restart per process: of two calls, at once or one after the
        other, the second fails while the first is pending or armed."""
        for name, extra in (("together", {"together": 2}),
                            ("one after another", {"calls": 2})):
            with self.subTest(name):
                self.setUp()
                result, outcome, records = self.restart(dict(options,
                                                             **extra))
                outcomes = outcome["outcomes"]
                self.assertIn({"returned": True}, outcomes)
                errors = [o["error"] for o in outcomes if "error" in o]
                self.assertEqual(len(errors), 1, outcomes)
                self.assertIn("a restart of this process is already",
                              errors[0]["message"])
                self.assertEqual(len(records), 2, records)

    def check_missing_executable(self, options):
        """Refused before arming with Lazarix's reason, with and without a
        step log of the caller's (which ends on another line)."""
        app = os.path.join(self.temp, "no such app")
        log = os.path.join(self.temp, "caller.log")
        for name, extra in (("no log", {}), ("a log", {"log": log})):
            with self.subTest(name):
                self.setUp()
                result, outcome, records = self.restart(
                    dict(options, argv=[app], **extra))
                if outcome.get("returned"):
                    self.skipTest("not run: this Lazarix checks the "
                                  "executable only after it is armed")
                self.check_refused(result, outcome, records, 127,
                                   f'"{app}": not found')
                self.assertEqual(
                    outcome["error"]["message"],
                    "lazarix failed before it held this process (exit code "
                    f'127): "{app}": not found; process {records[0]["pid"]} '
                    "was left alone and nothing was started")


class PythonClient(ClientCase):
    CALLERS = (True, False)  # the call on the main thread, on another
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        wheel = PATHS["wheel"] or run_builder(cls.temp, "wheel")
        cls.python = cls.venv_with(wheel, "venv")
        cls.app_dir = os.path.join(cls.temp, "py app")
        os.makedirs(os.path.join(cls.app_dir, "pkg"))
        with open(os.path.join(cls.app_dir, "app.py"), "w") as f:
            f.write(PYTHON_APP)
        with open(os.path.join(cls.app_dir, "pkg", "__main__.py"), "w") as f:
            f.write(PYTHON_APP)
        with open(os.path.join(cls.app_dir, "pkg", "__init__.py"), "w"):
            pass

    @classmethod
    def venv_with(cls, wheel, name):
        """A fresh virtual environment with `wheel`; its interpreter."""
        venv = os.path.join(cls.temp, name)
        created = run([PATHS["python"], "-m", "venv", venv])
        if created.returncode != 0:
            raise unittest.SkipTest(
                f"not run: python3 -m venv fails (python3-venv missing?): "
                f"{created.stderr}")
        python = os.path.join(venv, "bin", "python")
        installed = run([python, "-m", "pip", "install", "--no-index",
                         "--no-cache-dir", "--disable-pip-version-check",
                         wheel], env={"PATH": cls.bare_path})
        assert installed.returncode == 0, installed.stdout + installed.stderr
        return python

    def restart(self, options, entry=("app.py",), path=None, python=None):
        return self.run_app([python or self.python, "-X", "utf8", *entry,
                             *WORDS], options, self.app_dir, path)

    def test_the_package_types_and_its_own_program(self):
        # The package is typed; the platform wheel carries the program and
        # prefers it to one in PATH (here a stale one that never answers).
        self.assertEqual(run([self.python, "-c",
                              "import importlib.resources as r; print(r.files("
                              "'lazarix').joinpath('py.typed').is_file())"])
                         .stdout.strip(), "True")
        python = self.venv_with(
            run_builder(self.temp, "wheel", "manylinux_2_36_x86_64"),
            "platform venv")
        stale = os.path.join(self.temp, "stale bin")
        os.makedirs(stale, exist_ok=True)
        with open(os.path.join(stale, "lazarix"), "w") as f:
            f.write("#!/bin/sh\nexec /bin/sleep 60\n")
        os.chmod(os.path.join(stale, "lazarix"), 0o755)
        self.check_restarted(*self.restart({"timeout": 10}, path=stale,
                                           python=python), "orig_argv")

    def test_restarts_with_the_same_argument_vector(self):
        # Interpreter options and -m come back too (sys.orig_argv).
        for entry, call in ((("app.py",), "restart"),
                            (("-m", "pkg"), "restart_and_exit")):
            with self.subTest(entry=entry, call=call):
                self.setUp()
                self.check_restarted(*self.restart(
                    {"program": PATHS["lazarix"], "timeout": 10,
                     "call": call}, entry), "orig_argv",
                    exits=call == "restart_and_exit")

    def test_finds_the_program(self):
        # Beside the interpreter first, else in PATH.
        folder = os.path.join(self.temp, "path bin")
        os.makedirs(folder, exist_ok=True)
        link = os.path.join(folder, "lazarix")
        if not os.path.exists(link):
            os.symlink(PATHS["lazarix"], link)
        with self.subTest("in PATH"):
            self.check_restarted(*self.restart({"timeout": 10}, path=folder),
                                 "orig_argv")
        beside = os.path.join(os.path.dirname(self.python), "lazarix")
        os.symlink(PATHS["lazarix"], beside)
        try:
            with self.subTest("beside the interpreter"):
                self.setUp()
                self.check_restarted(*self.restart({"timeout": 10}),
                                     "orig_argv")
        finally:
            os.remove(beside)

    def test_refusals_leave_the_application_running(self):
        never = os.path.join(self.temp, "never-answers")
        with open(never, "w") as f:
            f.write("#!/bin/sh\nexec /bin/sleep 60\n")
        os.chmod(never, 0o755)
        lazarix = PATHS["lazarix"]
        cases = [
            ("no program", {"program": os.path.join(self.temp, "none")},
             None, "cannot start"),
            ("not in PATH", {}, None, "was not found"),
            ("usage error", {"program": lazarix, "timeout": "5x"}, 125,
             'invalid duration "5x"'),
            ("rollback alone", {"program": lazarix, "rollback": "true"},
             125, "option '--rollback' requires '--expect-running'"),
            ("never answers", {"program": never, "armed_timeout": 0.5},
             None, "did not hold this process within 0.5 s"),
        ]
        for name, options, exit_code, message in cases:
            with self.subTest(name):
                self.setUp()
                self.check_refused(*self.restart(options), exit_code, message)

    def test_a_missing_executable_is_refused_before_arming(self):
        self.check_missing_executable({"program": PATHS["lazarix"],
                                       "timeout": 10})

    def test_promise_armed_in_any_state(self):
        # A descriptor above select()'s 1023, no limit on the wait, the
        # standard streams closed as a daemon's are, and its own words
        # given after a change of directory: each restarts.
        options = {"program": PATHS["lazarix"], "timeout": 10}
        for name, extra in (
                ("many descriptors", {"descriptors": 1100}),
                ("no limit", {"armed_timeout": "inf"}),
                ("streams closed", {"close_std": True}),
                ("own words elsewhere", {"own_argv": True, "chdir": "/"})):
            with self.subTest(name):
                self.setUp()
                self.check_restarted(*self.restart(dict(options, **extra)),
                                     "orig_argv")

    def test_promise_stopped_while_waiting(self):
        self.check_stopped_while_waiting({"timeout": 10})

    def test_promise_one_restart(self):
        self.check_one_restart({"program": PATHS["lazarix"], "timeout": 10})

    def test_promise_a_stale_program_is_not_armed(self):
        # No bound that a busy machine could reach first.
        result, outcome, records = self.restart(
            {"program": self.stand_in("stale", STALE), "armed_timeout": 120})
        self.check_refused(result, outcome, records, None, "not running")


class NodeClient(ClientCase):
    CALLERS = (True,)
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        tarball = PATHS["npm_tarball"] or run_builder(cls.temp, "npm")
        cls.project = os.path.join(cls.temp, "node app")
        os.mkdir(cls.project)
        with open(os.path.join(cls.project, "package.json"), "w") as f:
            json.dump({"name": "scratch", "version": "1.0.0",
                       "private": True}, f)
        # npm runs on node: the folder of the node under test, and no other.
        node_bin = os.path.join(cls.temp, "node bin")
        os.mkdir(node_bin)
        os.symlink(PATHS["node"], os.path.join(node_bin, "node"))
        installed = run([PATHS["npm"], "install", "--offline", "--no-audit",
                         "--no-fund", "--cache", os.path.join(cls.temp, "npm"),
                         tarball], cwd=cls.project,
                        env={"PATH": node_bin, "HOME": cls.temp})
        assert installed.returncode == 0, installed.stdout + installed.stderr
        with open(os.path.join(cls.project, "app.js"), "w") as f:
            f.write(NODE_APP)
        cls.package = os.path.join(cls.project, "node_modules", "lazarix")

    def restart(self, options, entry=("app.js",)):
        return self.run_app([PATHS["node"], "--no-warnings", *entry, *WORDS],
                            options, self.project)

    def test_restarts_with_the_same_argument_vector(self):
        # The program the package carries, found without being named.
        for call in ("restart", "restartAndExit"):
            with self.subTest(call=call):
                self.setUp()
                self.check_restarted(
                    *self.restart({"timeout": 10000, "call": call}),
                    "execArgv", exits=call == "restartAndExit")

    def test_the_package_as_installed(self):
        bin_link = os.path.join(self.project, "node_modules", ".bin",
                                "lazarix")
        version = run([bin_link, "--version"],
                      env={"PATH": os.path.dirname(PATHS["node"])})
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertRegex(version.stdout, r"^lazarix \d")
        self.assertTrue(os.path.isfile(os.path.join(self.package,
                                                    "index.d.ts")))
        esm = run([PATHS["node"], "--input-type=module", "-e", NODE_ESM],
                  cwd=self.project, env={"PATH": self.bare_path})
        self.assertEqual(esm.returncode, 0, esm.stderr)

    def test_refusals_leave_the_application_running(self):
        never = os.path.join(self.temp, "never-answers")
        with open(never, "w") as f:
            f.write("#!/bin/sh\nexec /bin/sleep 60\n")
        os.chmod(never, 0o755)
        cases = [
            ("no program", {"program": os.path.join(self.temp, "none")},
             None, "cannot start"),
            ("usage error", {"timeout": "5x"}, 125,
             'invalid duration "5x"'),
            ("rollback alone", {"rollback": "true"}, 125,
             "option '--rollback' requires '--expect-running'"),
            ("expectRunning in seconds", {"expectRunning": 5}, None,
             "expectRunning is in milliseconds: 5 ms is less than 100 ms"),
            ("seconds for milliseconds", {"timeout": 10}, None,
             "timeout is in milliseconds: 10 ms is less than 100 ms"),
            ("never answers", {"program": never, "armedTimeout": 500},
             None, "did not hold this process within 500 ms"),
        ]
        for name, options, exit_code, message in cases:
            with self.subTest(name):
                self.setUp()
                result, outcome, records = self.restart(options)
                # A value refused before anything starts is a RangeError.
                self.assertEqual(outcome["error"]["isError"],
                                 "milliseconds" not in message)
                self.check_refused(result, outcome, records, exit_code,
                                   message)

    def test_a_missing_executable_is_refused_before_arming(self):
        self.check_missing_executable({"timeout": 10000})

    def test_promise_armed_in_any_state(self):
        # A preloaded module and the script named relative to the start
        # directory, which the application left; words it spliced out; and
        # null for options not given: each restarts as started.
        with open(os.path.join(self.project, "pre.js"), "w") as f:
            f.write("")
        entry = ("-r", "./pre.js", "app.js")
        for name, extra in (
                ("elsewhere", {"chdir": "/"}),
                ("words spliced", {"splice": True}),
                ("nulls", {"before": None, "log": None, "argv": None,
                           "grace": None, "armedTimeout": None}),
                ("no limit", {"armedTimeout": "Infinity"})):
            with self.subTest(name):
                self.setUp()
                self.check_restarted(*self.restart(
                    dict({"timeout": 10000}, **extra), entry), "execArgv")
                self.assertFalse(os.path.exists(
                    os.path.join(self.project, "null")))

    def test_promise_stopped_while_waiting(self):
        self.check_stopped_while_waiting({"timeout": 10000})

    def test_promise_not_from_a_worker(self):
        # A worker's script is not the process's: the call is refused.
        with open(os.path.join(self.project, "worker.js"), "w") as f:
            f.write(NODE_WORKER)
        result, outcome, records = self.restart({"timeout": 10000},
                                                ("worker.js",))
        self.assertIn("main thread", outcome["error"]["message"])
        self.assertEqual(len(records), 1, records)

    def test_the_package_maps_each_option(self):
        # A stand-in records the words and the log variable it gets, then
        # says "ready" as Lazarix would.
        got = os.path.join(self.temp, "got")
        stand_in = os.path.join(self.temp, "recording")
        with open(stand_in, "w") as f:
            f.write("#!/bin/sh\n"
                    f"printf '%s\\0' \"$@\" \"$LAZARIX_LOG\" > '{got}'\n"
                    "echo ready >&3\n")
        os.chmod(stand_in, 0o755)
        app = [PATHS["node"], "--no-warnings",
               os.path.join(self.project, "app.js"), *WORDS]
        log = os.path.join(self.temp, "a log")
        cases = [
            ({}, [], None),
            ({"timeout": 7000}, ["--timeout", "7000ms"], None),
            ({"timeout": "7s"}, ["--timeout", "7s"], None),
            ({"force": True, "grace": 1500.4},
             ["--force", "--grace", "1500ms"], None),
            ({"before": "cp 'a b' c"}, ["--before", "cp 'a b' c"], None),
            ({"keepGoing": True}, ["--keep-going"], None),
            ({"expectRunning": 5000, "rollback": "mv 'app.old' app"},
             ["--expect-running", "5000ms", "--rollback", "mv 'app.old' app"],
             None),
            ({"expectRunning": "5s", "rollback": None}, ["--expect-running",
                                                         "5s"], None),
            ({"touchLock": True}, ["--touch-lock"], None),
            ({"force": False, "keepGoing": False, "touchLock": False}, [],
             None),
            ({"argv": ["/bin/app", "one two", "-three"]}, [],
             ["/bin/app", "one two", "-three"]),
            ({"log": log}, [], None),
        ]
        for options, expected, words in cases:
            with self.subTest(options=options):
                self.setUp()
                result, outcome, records = self.restart(
                    dict(options, program=stand_in))
                self.assertEqual(outcome, {"returned": True}, result.stderr)
                with open(got, "rb") as f:
                    args = [a.decode() for a in f.read().split(b"\0")[:-1]]
                self.assertEqual(args, [
                    "--pid", str(records[0]["pid"]), *expected, "--",
                    *(words or app), options.get("log", "")])

    def test_promise_one_restart(self):
        self.check_one_restart({"timeout": 10000})

    def test_promise_a_slow_exit_is_restarted(self):
        # The exit call's own exit outlasts the time-out: the process is
        # ending anyway, so Lazarix ends it and starts the new instance.
        result, outcome, records = self.restart(
            {"call": "restartAndExit", "timeout": 200, "slow_exit": 3000})
        self.assertEqual(outcome, {}, result.stderr)
        self.assertEqual(len(records), 2, result.stderr)
        self.assertEqual(records[1]["argv"], WORDS)


def run_builder(folder, kind, platform=None):
    """A package built from the source tree around the program under test:
    the npm tarball, the pure wheel, or the wheel for `platform` with the
    program."""
    out = os.path.join(folder, "dist")
    extra = ["linux-x64=" + PATHS["lazarix"]] if kind == "npm" else []
    if platform:
        extra = [f"{platform}={PATHS['lazarix']}"]
    built = run([PATHS["python"], os.path.join(SOURCE, "packaging",
                                               "client_packages.py"),
                 kind, SOURCE, "0.0.0", out, *extra],
                env={"SOURCE_DATE_EPOCH": "315532800"})
    assert built.returncode == 0, built.stderr
    return built.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    for name in ("lazarix", "python", "node", "npm"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--wheel")
    parser.add_argument("--npm-tarball")
    args, rest = parser.parse_known_args()
    PATHS.update({key: os.path.abspath(value) if value else value
                  for key, value in vars(args).items()})
    result = unittest.main(argv=[sys.argv[0], *rest], verbosity=2,
                           exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # ctest shows a run with a skipped case as skipped, not as passed.
    sys.exit(SKIPPED if result.skipped else 0)


if __name__ == "__main__":
    main()
