"""The Linux program's own cost per run: CPU time and peak resident size.

`lazarix -p <pid_max> -x /bin/true` (no process can have that pid, so it
cannot be opened and there is no wait) against a minimal program that only posix_spawns
/bin/true, and a static no-op that shows the floor of the resident-size
figure (a forked child starts from its parent's, here time_run's). Runs
alternate in blocks, so drift of the machine hits every program alike."""

from .timeout_accuracy import run_timed

BLOCKS = 5


def unused_pid():
    """A pid no process can have: pids stay below pid_max. (A reaped
    child's pid could be reused by the busy machine and waited for.)"""
    with open("/proc/sys/kernel/pid_max") as pid_max:
        return int(pid_max.read())


def measure(programs, fixtures, runs):
    """{name: [(wall ms, cpu ms, peak KiB, status), ...]}."""
    pid = unused_pid()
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
