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
# Starts a command in which 32-bit programs run under qemu-user.
X86_EMULATION = os.path.join(os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__)))), "scripts", "x86-emulation")


def starts(command):
    try:
        return subprocess.run([*command, "--version"],
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


def x86_loader():
    """The command that starts the 32-bit loader: the loader itself, or on
    a kernel built without 32-bit support the loader under qemu-user (each
    run in a namespace of its own), or None when neither starts and the x86
    rows are left out."""
    for command in ([WINE32], [X86_EMULATION, WINE32]):
        if starts(command):
            return command
    return None


WINE32_COMMAND = x86_loader()
EMULATED = WINE32_COMMAND is not None and len(WINE32_COMMAND) > 1
ARCHES = ("x64", "x86") if WINE32_COMMAND else ("x64",)


def label(arch):
    """The architecture as the rows name it: emulated rows say so."""
    return "x86, emulated" if arch == "x86" and EMULATED else arch


# The sleeper sleeps this long beyond its start, so that every waiter, a
# Wine process started once the pid is known, is waiting well before the
# random moment comes. Under qemu-user a 32-bit waiter takes seconds to start.
SETTLE_MS = 400
EMULATED_SETTLE_MS = 3000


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
        # wineboot sets up the prefix's 32-bit half with 32-bit programs:
        # under qemu-user where the kernel cannot start them itself.
        emulation = [X86_EMULATION] if EMULATED else []
        subprocess.run([*emulation, WINE, "wineboot", "-i"], env=self.env,
                       check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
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
        f"lazarix.exe ({label('x86')})": lambda pid, out: [
            *WINE32_COMMAND, programs["windows-x86"], "-p", str(pid), "-x",
            recorder, "-a", out],
        f"floor_win32.exe ({label('x86')})": lambda pid, out: [
            *WINE32_COMMAND, fixtures["floor_win32_x86"], str(pid), recorder,
            out],
    }
    return {name: (EMULATED_SETTLE_MS if "emulated" in name else SETTLE_MS,
                   argv)
            for name, argv in table.items()
            if "x86" not in name or "x86" in ARCHES}


def one_run(method, fixtures, prefix, out):
    """{reference: latency ms}, or None when the run went wrong."""
    settle_ms, argv_for = method
    if os.path.exists(out):
        os.unlink(out)
    delay_ms = settle_ms + random.randint(50, 150)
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
