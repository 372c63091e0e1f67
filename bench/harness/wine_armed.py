"""Spawn-to-armed under Wine: what an application waits for before it may
exit, from CreateProcessW's return to WaitForInputIdle's (spawn_armed.exe of
the same architecture). The floor opens the named process and makes itself
input-idle, nothing else. Lazarix runs with -t 0 and nothing to launch: it
ends right after its armed point. "in a job": spawn_armed first puts itself
in a job that kills on close and allows breakaway, so Lazarix runs its copy
outside the job and is armed only once the copy is."""

import os
import subprocess

from . import processes, rounds
from .wine_latency import (ARCHES, WINE, WINE32_COMMAND, WinePrefix, label,
                           windows_path)

LAZARIX_ARGS = ["-t", "0", "-x", "none"]


def methods(programs, fixtures):
    table = {}
    for arch, wine, preset in (("x64", [WINE], "windows-x64"),
                               ("x86", WINE32_COMMAND, "windows-x86")):
        if arch not in ARCHES:
            continue
        driver = fixtures[f"spawn_armed_{arch}"]
        program = windows_path(programs[preset])
        name = label(arch)
        table[f"lazarix.exe ({name})"] = [*wine, driver, program,
                                          *LAZARIX_ARGS]
        table[f"lazarix.exe ({name}), in a job"] = [
            *wine, driver, "job", program, *LAZARIX_ARGS]
        table[f"floor_armed.exe ({name})"] = [
            *wine, driver, windows_path(fixtures[f"floor_armed_{arch}"])]
    return table


def one_run(argv, prefix):
    """{"armed": ms}, or None when the run went wrong."""
    try:
        result = subprocess.run(argv, env=prefix.env, capture_output=True,
                                text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    finally:
        processes.reap_orphans()
    words = result.stdout.split()
    if result.returncode != 0 or len(words) != 2 or words[0] != "armed":
        return None
    return {"armed": float(words[1])}


def measure(programs, fixtures, scratch, runs, log):
    """{name: {"armed": [ms...]}} and failure counts."""
    with WinePrefix(scratch) as prefix:
        return rounds.run_rounds(
            methods(programs, fixtures), ("armed",), runs,
            lambda argv: one_run(argv, prefix), log, "wine spawn-to-armed")
