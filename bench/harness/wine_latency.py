"""Exit-to-launch latency under Wine.

The target is a Windows sleeper run by target_runner; each waiter is a
Windows program given the sleeper's Windows pid, and launches the Linux
recorder through the Windows shell by its Z: path, so one recorder and one
clock serve every method. The x86 waiters run under the 32-bit loader
(Debian's wine32) in the same 64-bit prefix and wineserver, against the same
64-bit sleeper, so both architectures meet the same target. Two references for the target's end, the same
for every method: the sleeper's own real-time reading just before
ExitProcess, and target_runner's waitpid return on the Wine process."""

import os
import random
import shutil
import subprocess

from . import processes, rounds

WINE = "/usr/lib/wine/wine64"
WINE32 = "/usr/lib/wine/wine"
WINESERVER = "/usr/lib/wine/wineserver"


def runs_32bit():
    """False on a kernel built without 32-bit support: the 32-bit loader
    cannot even start there, and the x86 rows are left out."""
    try:
        return subprocess.run([WINE32, "--version"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


ARCHES = ("x64", "x86") if runs_32bit() else ("x64",)
# The sleeper sleeps this long beyond its start, so that every waiter, a
# Wine process started once the pid is known, is waiting well before the
# random moment comes.
SETTLE_MS = 400


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class WinePrefix:
    """A fresh prefix with its wineserver kept alive for the runs, killed
    on exit. Wine's HOME and temporary folder (its server socket) live in
    the scratch tree too, so nothing lands in the user's home or /tmp."""

    def __init__(self, scratch):
        self.root = os.path.join(scratch, "wine")
        self.path = os.path.join(self.root, "prefix")
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all",
                        HOME=os.path.join(self.root, "home"),
                        TMPDIR=os.path.join(self.root, "tmp"),
                        WINEDLLOVERRIDES="mscoree,mshtml=;"
                                         "winemenubuilder.exe=d")
        for name in ("DISPLAY", "WINEARCH", "XDG_CONFIG_HOME",
                     "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            self.env.pop(name, None)

    def __enter__(self):
        shutil.rmtree(self.root, ignore_errors=True)
        for folder in ("prefix", "home", "tmp"):
            os.makedirs(os.path.join(self.root, folder))
        # The persistent server first: one started by wineboot would be the
        # one to stay, with its own short linger time.
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True)
        subprocess.run([WINE, "wineboot", "-i"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *exc):
        subprocess.run([WINESERVER, "-k"], env=self.env)
        subprocess.run([WINESERVER, "-w"], env=self.env)
        processes.reap_orphans()
        shutil.rmtree(self.root, ignore_errors=True)


def methods(programs, fixtures):
    recorder = windows_path(fixtures["recorder"])
    table = {
        "lazarix.exe (x64)": lambda pid, out: [
            WINE, programs["windows-x64"], "-p", str(pid), "-x", recorder,
            "-a", out],
        "floor_win32.exe": lambda pid, out: [
            WINE, fixtures["floor_win32"], str(pid), recorder, out],
        "lazarix.exe (x86)": lambda pid, out: [
            WINE32, programs["windows-x86"], "-p", str(pid), "-x", recorder,
            "-a", out],
        "floor_win32.exe (x86)": lambda pid, out: [
            WINE32, fixtures["floor_win32_x86"], str(pid), recorder, out],
    }
    return {name: argv for name, argv in table.items()
            if "x86" not in name or "x86" in ARCHES}


def one_run(argv_for, fixtures, prefix, out):
    """{reference: latency ms}, or None when the run went wrong."""
    if os.path.exists(out):
        os.unlink(out)
    delay_ms = SETTLE_MS + random.randint(50, 150)
    target = processes.spawn(
        [fixtures["target_runner"], "--", WINE, fixtures["sleeper_win32"],
         str(delay_ms)], env=prefix.env, stdout=subprocess.PIPE)
    lines = processes.LineReader(target)
    started = lines.until("winpid")
    waiter = None
    if started is not None:
        waiter = processes.spawn(argv_for(int(started[0]), out), env=prefix.env)
    exiting = lines.until("exiting")
    reaped = lines.until("reaped")
    target.wait()
    recorded = processes.wait_for_file(out, 5.0)
    if waiter is not None:
        processes.finish(waiter, 10)
    processes.reap_orphans()
    if exiting is None or reaped is None or recorded is None:
        return None
    launched = int(recorded.split()[1])
    return {"exit": (launched - int(exiting[0])) / 1e6,
            "reaped": (launched - int(reaped[1])) / 1e6}


def measure(programs, fixtures, scratch, runs, log):
    """{name: {"exit": [ms...], "reaped": [ms...]}} and failure counts."""
    out = os.path.join(scratch, "wine_latency.out")
    with WinePrefix(scratch) as prefix:
        return rounds.run_rounds(
            methods(programs, fixtures), ("exit", "reaped"), runs,
            lambda method: one_run(method, fixtures, prefix, out), log, "wine latency")
