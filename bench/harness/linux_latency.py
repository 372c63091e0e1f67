"""Exit-to-launch latency on Linux.

A target (a sleeper child of target_runner) ends at a random moment; each
waiter, started by this harness before that moment and not the target's
parent, then starts the recorder. Latency is the recorder's first clock
reading minus the moment target_runner's waitpid returned, both on
CLOCK_MONOTONIC; a second reference is the target's own last reading before
_exit, which a busy scheduler cannot delay the way it can delay the
reaping parent. Methods take turns in a shuffled order every round."""

import os
import random
import subprocess

from . import processes, rounds


def methods(programs, fixtures):
    """name -> function(pid, out_file) giving the waiter's argv."""
    recorder = fixtures["recorder"]
    then_exec = fixtures["then_exec"]

    def tail(*interval):
        return lambda pid, out: [
            then_exec, "tail", *interval, f"--pid={pid}", "-f", "/dev/null",
            "--then", recorder, out]

    return {
        "lazarix": lambda pid, out: [
            programs["host"], "-p", str(pid), "-x", recorder, "-a", out],
        "floor (pidfd + fork/exec)": lambda pid, out: [
            fixtures["floor_pidfd"], str(pid), recorder, out],
        # The floor plus the new session every detached launch makes; with
        # scheduler autogroups on, setsid() also moves the child into a new
        # scheduling group.
        "floor + setsid": lambda pid, out: [
            fixtures["floor_pidfd"], "-s", str(pid), recorder, out],
        "tail --pid (default 1 s)": tail(),
        "tail --pid -s 0.1": tail("-s", "0.1"),
        "sh kill -0 loop, 50 ms": lambda pid, out: [
            "sh", "-c",
            'while kill -0 "$0" 2>/dev/null; do sleep 0.05; done; '
            'exec "$1" "$2"', str(pid), recorder, out],
    }


def one_run(argv_for, fixtures, out):
    """{reference: latency ms}, or None when the run went wrong."""
    if os.path.exists(out):
        os.unlink(out)
    delay_us = random.randint(50000, 150000)
    target = processes.spawn([fixtures["target_runner"], "-s", str(delay_us)],
                             stdout=subprocess.PIPE)
    lines = processes.LineReader(target)
    started = lines.until("pid")
    waiter = processes.spawn(argv_for(int(started[0]), out))
    exiting = lines.until("exiting")
    reaped = lines.until("reaped")
    target.wait()
    recorded = processes.wait_for_file(out, 3.0)
    processes.finish(waiter, 5)
    processes.reap_orphans()
    if exiting is None or reaped is None or recorded is None:
        return None
    launched = int(recorded.split()[0])
    return {"reaped": (launched - int(reaped[0])) / 1e6,
            "exit": (launched - int(exiting[0])) / 1e6}


def measure(programs, fixtures, scratch, runs, log):
    """{name: {reference: [ms, ...]}} and failed-run counts."""
    out = os.path.join(scratch, "linux_latency.out")
    return rounds.run_rounds(
        methods(programs, fixtures), ("reaped", "exit"), runs,
        lambda method: one_run(method, fixtures, out), log, "linux latency")
