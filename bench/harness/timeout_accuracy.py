"""Time-out accuracy on Linux.

The target never ends (a `sleep` child of this harness, so lazarix is not
its parent). time_run times each `lazarix -p <target> -t <T>` from just
before fork to the return of wait4; the lateness is that time minus T. The
same run with -t 0 gives the fixed cost around the wait (exec, start-up,
the error line, exit), which the second figure subtracts."""

import subprocess

from . import processes

TIMEOUTS_MS = (0, 100, 500, 2000)


def run_timed(fixtures, argv, runs):
    """Per-run (wall ms, user+system ms, peak KiB, exit status) from
    time_run."""
    result = subprocess.run([fixtures["time_run"], str(runs), *argv],
                            check=True, capture_output=True, text=True)
    rows = []
    for line in result.stdout.splitlines():
        wall_ns, user_us, system_us, peak_kib, status = map(int, line.split())
        rows.append((wall_ns / 1e6, (user_us + system_us) / 1e3, peak_kib,
                     status))
    return rows


def bare_waits(fixtures, runs):
    """{timeout_ms: ([poll late ms], [timerfd late ms])}: how late the bare
    primitives wake, without any program around them."""
    lateness = {}
    for timeout_ms in TIMEOUTS_MS[1:]:
        result = subprocess.run(
            [fixtures["wait_lateness"], str(timeout_ms), str(runs)],
            check=True, capture_output=True, text=True)
        pairs = [tuple(int(word) / 1e6 for word in line.split())
                 for line in result.stdout.splitlines()]
        lateness[timeout_ms] = ([p for p, _ in pairs], [t for _, t in pairs])
    return lateness


def measure(programs, fixtures, runs, log):
    """{timeout_ms: [lateness ms, ...]} and the exit statuses seen."""
    target = processes.spawn(["sleep", "1000"])
    lateness = {}
    statuses = set()
    try:
        for timeout_ms in TIMEOUTS_MS:
            rows = run_timed(fixtures, [
                programs["host"], "-p", str(target.pid), "-x", "/bin/true",
                "-t", str(timeout_ms)], runs)
            lateness[timeout_ms] = [wall - timeout_ms for wall, *_ in rows]
            statuses.update(row[3] for row in rows)
            log(f"  time-out {timeout_ms} ms: done")
    finally:
        target.kill()
        target.wait()
    return lateness, statuses
