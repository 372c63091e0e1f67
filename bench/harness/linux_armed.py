"""Spawn-to-armed on Linux: what a caller waits for before it may exit.

spawn_to_armed starts each program with a pipe's write end named in
LAZARIX_READY_FD and times to the line "ready" from posix_spawn's call and
from its return (see spawn_to_armed.c for why both).
The named process is a `sleep` child of this harness. lazarix runs with
-t 0 (and, with the long options, --timeout 0, after its check of the
executable), so it reports a time-out and exits right after it is armed;
the floor (floor_ready_fd) only opens a pidfd and writes the line."""

import subprocess

from . import processes
from .rounds import run_rounds


def measure(programs, fixtures, runs, log):
    """({name: {"called": [ms, ...], "returned": [ms, ...]}},
    {name: failed runs})."""
    target = processes.spawn(["sleep", "1000"])
    pid = str(target.pid)
    methods = {
        "lazarix": [programs["host"], "-p", pid, "-x", "/bin/true", "-t",
                    "0"],
        # The long options check the executable before they arm.
        "lazarix --pid (checked)": [programs["host"], "--pid", pid,
                                    "--timeout", "0", "--", "/bin/true"],
        "floor (pidfd_open + ready)": [fixtures["floor_ready_fd"], pid],
    }

    def run_one(argv):
        result = subprocess.run([fixtures["spawn_to_armed"], "1", *argv],
                                capture_output=True, text=True, check=True)
        words = result.stdout.split()
        if words == ["failed"]:
            return None
        called, returned = (int(word) / 1e6 for word in words)
        return {"called": called, "returned": returned}

    try:
        return run_rounds(methods, ("called", "returned"), runs, run_one, log,
                          "spawn to armed")
    finally:
        target.kill()
        target.wait()
