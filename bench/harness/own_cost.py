"""The Linux program's own cost per run: CPU time and peak resident size.

`lazarix -p <pid of a reaped child> -x /bin/true` (the pid cannot be opened,
so there is no wait) against a minimal program that only posix_spawns
/bin/true, and a static no-op that shows the floor of the resident-size
figure (a forked child starts from its parent's, here time_run's). Runs
alternate in blocks, so drift of the machine hits every program alike."""

import subprocess

from .timeout_accuracy import run_timed

BLOCKS = 5


def ended_pid():
    """A pid whose process has ended and been reaped."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def measure(programs, fixtures, runs):
    """{name: [(wall ms, cpu ms, peak KiB, status), ...]}."""
    pid = ended_pid()
    table = {
        "lazarix": [programs["host"], "-p", str(pid), "-x", "/bin/true"],
        "min_spawner": [fixtures["min_spawner"], "/bin/true"],
        "static no-op (floor of the RSS figure)": [fixtures["recorder"]],
    }
    rows = {name: [] for name in table}
    per_block = max(1, runs // BLOCKS)
    for _ in range(BLOCKS):
        for name, argv in table.items():
            rows[name].extend(run_timed(fixtures, argv, per_block))
    return rows
