"""Lazarix against a real systemd: services that relaunch themselves.

Boots a minimal Debian 12 root (container_root.sh makes it once and caches
it) with systemd as PID 1 in systemd-nspawn, on a throw-away overlay, with
the build's directory and in_container/ bound read-only. There driver.sh
starts services whose application relaunches itself through Lazarix and
exits (in_container/app.sh), and each generation notes its control group in
a folder bound from here. A missing prerequisite (root, systemd-nspawn,
debootstrap, overlayfs) fails the test.

The service of the systemd page (docs/systemd-service.md) is taken from the
page as it stands, its ExecStart= pointed at the same application.

Environment: E2E_LAZARIX, the program; E2E_SYSTEMD_PAGE, the systemd page;
LAZARIX_TEST_CACHE, where the root is kept (default /var/cache/lazarix-tests).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LAZARIX = os.environ.get("E2E_LAZARIX", "")
PAGE = os.environ.get("E2E_SYSTEMD_PAGE", "")
BOOT_SECONDS = 90

SCOPE = r"lazarix-\d+-\d+\.scope"
USER_SLICE = "/user.slice/user-1000.slice/user@1000.service/app.slice"


def make_root():
    result = subprocess.run(
        [os.path.join(HERE, "container_root.sh")], capture_output=True,
        text=True, timeout=960)
    if result.returncode != 0:
        raise AssertionError("no container root:\n" + result.stderr)
    return result.stdout.strip().splitlines()[-1]


def page_unit():
    """The page's service, with its one ExecStart= running the application
    as scenario "page"."""
    with open(PAGE, encoding="utf-8") as f:
        page = f.read()
    found = re.search(r"^<!-- example: myapp\.service -->\n```ini\n(.*?)^```$",
                      page, re.M | re.S)
    if not found:
        raise AssertionError(f"no example myapp.service in {PAGE!r}")
    unit, count = re.subn(
        r"^ExecStart=.*$",
        "ExecStart=/bin/bash /lz/test/in_container/app.sh page",
        found.group(1), flags=re.M)
    if count != 1:
        raise AssertionError(f"{count} ExecStart= lines in the page's unit")
    return unit


def missing_libraries(program, root):
    """The libraries the program loads that the root lacks (the sanitizers'
    runtimes of an instrumented build), to bind from this machine."""
    listing = subprocess.run(["ldd", program], capture_output=True,
                             text=True).stdout
    found = re.findall(r"=> (/\S+)", listing)
    return [lib for lib in found
            if not os.path.exists(os.path.join(root, lib.lstrip("/")))]


class Container:
    """An overlay over the cached root, booted once; its folders go on exit."""

    def __init__(self, root):
        self.work = tempfile.mkdtemp(prefix="lazarix-systemd.")
        self.merged = os.path.join(self.work, "merged")
        self.out = os.path.join(self.work, "out")
        for d in ("upper", "overlay-work", "merged", "out"):
            os.mkdir(os.path.join(self.work, d))
        os.chmod(self.out, 0o1777)
        subprocess.run(
            ["mount", "-t", "overlay", "overlay", "-o",
             f"lowerdir={root},upperdir={self.work}/upper,"
             f"workdir={self.work}/overlay-work", self.merged], check=True)

    def add_driver(self):
        system = os.path.join(self.merged, "etc/systemd/system")
        with open(os.path.join(system, "lz-driver.service"), "w") as unit:
            unit.write("[Service]\nType=oneshot\n"
                       "ExecStart=/bin/bash /lz/test/in_container/driver.sh\n"
                       "[Install]\nWantedBy=multi-user.target\n")
        with open(os.path.join(system, "lz-page.service"), "w") as unit:
            unit.write(page_unit())
        wants = os.path.join(system, "multi-user.target.wants")
        os.makedirs(wants, exist_ok=True)
        os.symlink("../lz-driver.service",
                   os.path.join(wants, "lz-driver.service"))
        for d in ("lz/build", "lz/test", "lzout"):
            os.makedirs(os.path.join(self.merged, d), exist_ok=True)

    def boot(self):
        binds = [f"--bind-ro={os.path.dirname(LAZARIX)}:/lz/build",
                 f"--bind-ro={HERE}:/lz/test", f"--bind={self.out}:/lzout"]
        binds += [f"--bind-ro={lib}"
                  for lib in missing_libraries(LAZARIX, self.merged)]
        # No machine registration and no scope of its own: this machine's
        # PID 1 need not be systemd.
        command = ["systemd-nspawn", "--quiet", "--register=no",
                   "--keep-unit", f"--machine=lazarix-test-{os.getpid()}",
                   "--directory", self.merged, *binds, "--boot"]
        with open(os.path.join(self.work, "console.log"), "w") as log:
            return subprocess.run(
                ["timeout", "-k", "10", str(BOOT_SECONDS), *command],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT
            ).returncode

    def console(self):
        with open(os.path.join(self.work, "console.log"),
                  errors="replace") as log:
            return log.read()[-4000:]

    def close(self):
        if subprocess.run(["umount", self.merged]).returncode != 0:
            subprocess.run(["umount", "--lazy", self.merged])
        shutil.rmtree(self.work, ignore_errors=True)


class ServiceTests(unittest.TestCase):
    """Each service's application relaunches itself through Lazarix and
    exits; the second generation must run, in a scope of Lazarix's own."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise AssertionError("needs root (systemd-nspawn, mount)")
        if shutil.which("systemd-nspawn") is None:
            raise AssertionError("systemd-nspawn is missing "
                                 "(systemd-container, ./scripts/install-deps)")
        if not os.access(LAZARIX, os.X_OK):
            raise AssertionError(f"E2E_LAZARIX is no program: {LAZARIX!r}")
        # In a chroot the root is no mount point, and systemd-nspawn cannot
        # make the container's mounts its own: not run, and shown so.
        probe = subprocess.run(["unshare", "--mount", "true"],
                               capture_output=True)
        if probe.returncode != 0 and b"propagation" in probe.stderr:
            raise unittest.SkipTest("no private mount namespace here (a "
                                    "chroot?): " + probe.stderr.decode())
        container = Container(make_root())
        try:
            container.add_driver()
            cls.exit_code = container.boot()
            cls.console = container.console()
            cls.logs = {}
            for folder, _, files in os.walk(container.out):
                for name in files:
                    path = os.path.join(folder, name)
                    with open(path) as f:
                        cls.logs[os.path.relpath(path, container.out)] = \
                            f.read()
        finally:
            container.close()
        if "driver.done" not in cls.logs:
            raise AssertionError(
                f"the container did not finish (exit {cls.exit_code}):\n"
                + cls.console + "\n" + cls.logs.get("driver.log", ""))

    @property
    def units(self):
        """"<name> <state>" of each scenario's service, one a line."""
        return self.logs.get("units", "").splitlines()

    def generations(self, name):
        """{generation: control group} of a scenario's application."""
        lines = self.logs.get(name + ".log", "").splitlines()
        return {int(line.split()[0]): line.split()[1] for line in lines}

    def test_the_successor_runs_in_a_scope_of_its_own(self):
        cases = [  # name, the service's group, the scope's slice
            ("control-group", "/system.slice/lz-control-group.service",
             "/system.slice"),
            ("mixed", "/system.slice/lz-mixed.service", "/system.slice"),
            ("page", "/system.slice/lz-page.service", "/system.slice"),
            ("transient", "/system.slice/lz-transient.service",
             "/system.slice"),
            ("oneshot", "/system.slice/lz-oneshot.service", "/system.slice"),
            ("user", USER_SLICE + "/lz-user.service", USER_SLICE),
        ]
        for name, service, slice_ in cases:
            with self.subTest(name):
                generations = self.generations(name)
                self.assertEqual(generations.get(1), service,
                                 self.logs.get("driver.log", ""))
                self.assertIn(2, generations, "the successor never ran")
                self.assertRegex(generations[2],
                                 "^" + re.escape(slice_) + "/" + SCOPE + "$")
                # The service itself has ended: its successor outlived it.
                self.assertIn(f"{name} inactive", self.units)
                self.assertIn(f"scope: moved out of lz-{name}.service",
                              self.lazarix_log(name))
                self.assertIn(f"part of lz-{name}.service and conflicting "
                              "with it", self.lazarix_log(name))

    def lazarix_log(self, name):
        """The step log of the Lazarix that a scenario's application ran."""
        return self.logs.get(name + ".lazarix.log", "")

    def test_a_refused_move_leaves_the_relaunch_as_it_was(self):
        # An unprivileged system service may not start a scope; Lazarix
        # stays in the service's group, which KillMode=process keeps alive,
        # and says why in its log.
        generations = self.generations("refused")
        self.assertEqual(generations.get(1), "/system.slice/lz-refused.service")
        self.assertEqual(generations.get(2), generations.get(1))
        self.assertIn("scope: stayed in lz-refused.service: the scope request "
                      "was refused: ", self.lazarix_log("refused"))

    def test_in_a_pid_namespace_nothing_is_moved(self):
        # In its application's PID namespace Lazarix had the number that
        # another service's main process has in the manager's. The
        # application is not its service's main process: Lazarix stays in
        # the service, and so does its successor.
        victim = self.logs.get("victim.pid", "").strip()
        self.assertEqual(self.logs.get("ns.lazarix-pid", "").strip(), victim,
                         "the scenario did not give Lazarix that number")
        self.assertIn("/system.slice/lz-victim.service\n",
                      self.logs.get("victim.cgroup", ""))
        generations = self.generations("ns")
        self.assertEqual(generations.get(1), "/system.slice/lz-ns.service",
                         self.logs.get("driver.log", ""))
        self.assertEqual(generations.get(2), "/system.slice/lz-ns.service")
        self.assertIn("scope: stayed in lz-ns.service: ",
                      self.lazarix_log("ns"))

    def test_a_stop_during_the_hand_over_leaves_no_successor(self):
        # The scope is part of the service: stopping the service while its
        # application hands over stops Lazarix too.
        generations = self.generations("stop")
        self.assertEqual(generations.get(1), "/system.slice/lz-stop.service")
        self.assertIn("scope: moved out of lz-stop.service",
                      self.lazarix_log("stop"))
        self.assertNotIn(2, generations)
        self.assertEqual(self.logs.get("stop.running", "").strip(), "0")

    def test_restart_always_is_left_to_the_manager(self):
        # Lazarix leaves the service, but its manager restarts it by itself,
        # and refuses the scope that conflicts with it: Lazarix starts
        # nothing, and the manager's new instance is the only one.
        starts = [line.split()[0]
                  for line in self.logs.get("always.log", "").splitlines()]
        self.assertEqual(starts, ["1", "again"])
        self.assertEqual(self.logs.get("always.running", "").strip(), "1")
        self.assertIn("scope: none started: lz-always.service is ",
                      self.lazarix_log("always"))

    def table(self, name):
        """{step: [fields]} of a row of the service table (table.sh)."""
        lines = self.logs.get("table/" + name, "").splitlines()
        return {line.split()[0]: line.split()[1:] for line in lines}

    def test_one_instance_under_every_restart_setting(self):
        # The application hands over to its own ExecStart= words, exiting
        # with 0 or killed by --force: the manager starts the service again
        # (or had already), the successor is its main process, and a later
        # start, restart and stop leave 1, 1 and 0 instances.
        rows = [f"{restart}-{mode}"
                for restart in ("no", "on-failure", "on-success", "always")
                for mode in ("exit", "force")]
        rows.append("letters")  # the single-letter options' hand-over
        for name in rows:
            with self.subTest(name):
                row = self.table(name)
                where = (f"{row}\n{self.logs.get(name + '.log', '')}"
                         f"{self.lazarix_log(name)}")
                after = row.get("after", [])
                self.assertEqual(after[:2], ["1", "active"], where)
                self.assertEqual(after[2], after[3], where)
                self.assertEqual([row.get(verb) for verb in
                                  ("start", "restart", "stop")],
                                 [["1"], ["1"], ["0"]], where)
                self.assertIn("scope: moved out of lz-t-" + name,
                              self.lazarix_log(name))

    def test_other_words_run_in_a_scope_the_service_conflicts_with(self):
        row = self.table("differ")
        log = self.lazarix_log("differ")
        self.assertEqual([row.get(verb) for verb in
                          ("start", "restart", "stop")],
                         [["1"], ["1"], ["0"]], f"{row}\n{log}")
        self.assertEqual(row.get("after", [])[:2], ["1", "inactive"])
        self.assertRegex(log, r"scope: moved into " + SCOPE +
                         ", part of lz-t-differ.service and conflicting "
                         "with it")
        successor = [line.split()[1] for line in
                     self.logs.get("differ.log", "").splitlines()
                     if line.endswith(" differ successor")]
        self.assertEqual(len(successor), 1, self.logs.get("differ.log"))
        self.assertRegex(successor[0], "^/system.slice/" + SCOPE + "$")

    def test_a_start_during_the_hand_over_doubles_nothing(self):
        for name in ("during", "during-differ"):
            with self.subTest(name):
                row = self.table(name)
                log = self.lazarix_log(name)
                where = f"{row}\n{log}"
                after = row.get("after", [])
                self.assertEqual(after[:2], ["1", "active"], where)
                self.assertEqual(after[2], after[3], where)
                self.assertEqual([row.get(verb) for verb in
                                  ("start", "restart", "stop")],
                                 [["1"], ["1"], ["0"]], where)

    def test_hand_overs_past_the_start_limit_fall_back_to_a_scope(self):
        row = self.table("burst")
        log = self.lazarix_log("burst")
        where = f"{row}\n{log}"
        self.assertEqual(row.get("after", [])[:1], ["1"], where)
        self.assertIn("; the successor starts in a scope instead", log)
        self.assertEqual([row.get(verb) for verb in
                          ("start", "restart", "stop")],
                         [["1"], ["1"], ["0"]], where)

    def test_a_worker_hands_over_inside_the_service(self):
        row = self.table("worker")
        log = self.lazarix_log("worker")
        self.assertEqual(row.get("after"), ["2", "active"], f"{row}\n{log}")
        self.assertEqual(row.get("stop"), ["0"])
        self.assertIn("scope: stayed in lz-t-worker.service: process ", log)
        self.assertIn(" is not its main process", log)
        successor = [line.split()[1] for line in
                     self.logs.get("worker.log", "").splitlines()
                     if line.endswith(" worker successor")]
        self.assertEqual(successor, ["/system.slice/lz-t-worker.service"])

    def test_help_version_and_explain_stay_in_their_service(self):
        self.assertEqual(self.logs.get("version.result", "").strip(),
                         "success")
        self.assertEqual(self.logs.get("version.scopes", "").strip(), "0")
        self.assertNotIn("scope:", self.logs.get("version.lazarix.log", ""))

    def test_no_sanitizer_reports(self):
        # An instrumented build (host-sanitize) reports to the journal.
        self.assertEqual(self.logs.get("sanitizers"), "")


if __name__ == "__main__":
    # A skip exits with 77, so that ctest shows the group as not run.
    outcome = unittest.main(exit=False).result
    sys.exit(77 if outcome.skipped else 0 if outcome.wasSuccessful() else 1)
