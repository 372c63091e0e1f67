#!/usr/bin/env python3
"""Recycled process identifiers, made to order in a PID namespace.

Run as the first process of a new PID namespace with its own /proc
(`unshare --pid --fork --mount-proc`, as root), so that nothing else takes
identifiers and /proc/sys/kernel/ns_last_pid chooses the next one. The
program runs under strace, which delays its first pidfd_open; meanwhile the
process it is meant to open ends and a stranger is started on the freed
identifier, if it is free. Prints one JSON object with what happened; the
test asserts on it.

  pid_namespace_scenario.py target <lazarix options...>
      The program is given the pid of a running sleeper, which is killed
      and reaped during the delay; the stranger takes over its pid.
  pid_namespace_scenario.py interpreter <lazarix options...>
      The program runs with SIGCHLD ignored, and its -c command writes the
      interpreter's pid to the file "interpreter" and ends during the delay;
      the stranger is started on that pid, if the pid is free.

Environment: E2E_LAZARIX, E2E_FIXTURES and LAZARIX_RECORD as for the other
scripts; the working directory is the test's directory.
"""

import json
import os
import signal
import subprocess
import sys
import time

LAZARIX = os.environ["E2E_LAZARIX"]
SLEEPER = os.path.join(os.environ["E2E_FIXTURES"], "sleeper")
DELAY_S = 1.5  # how long the program's first pidfd_open is held back
TICK_S = 1 / os.sysconf("SC_CLK_TCK")
SIGPIPE_BIT = 1 << (signal.SIGPIPE - 1)


def set_next_pid(pid):
    with open("/proc/sys/kernel/ns_last_pid", "w") as f:
        f.write(str(pid - 1))


def start_time(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        return int(f.read().rsplit(b")", 1)[1].split()[19])


def sleeper():
    process = subprocess.Popen([SLEEPER, "never"], stdout=subprocess.PIPE)
    process.stdout.readline()
    return process


def traced_env(env=None):
    """LeakSanitizer cannot stop the world under ptrace: a sanitizer build
    of the program runs without its leak check here."""
    env = os.environ if env is None else env
    options = env.get("ASAN_OPTIONS", "")
    return dict(env,
                ASAN_OPTIONS=":".join(filter(None, [options,
                                                    "detect_leaks=0"])))


def has_begun(pid):
    """True once the program runs its own code: the first thing its main
    does ends with SIGPIPE ignored. The program takes its own start time
    there, and a loader or a sanitizer's start-up can come long before."""
    try:
        if os.readlink(f"/proc/{pid}/exe") != os.path.realpath(LAZARIX):
            return False
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigIgn:"):
                    return int(line.split()[1], 16) & SIGPIPE_BIT != 0
    except OSError:
        pass
    return False


def program_pid(tracer):
    """The traced program, once it has begun: strace's only child."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        path = f"/proc/{tracer.pid}/task/{tracer.pid}/children"
        with open(path) as f:
            children = f.read().split()
        if children and has_begun(int(children[0])):
            return int(children[0])
        time.sleep(0.005)
    raise RuntimeError("the program did not start under strace")


def whole_line(path, seconds):
    """The line written to `path`, once it is whole: the shell creates the
    file before it writes."""
    deadline = time.monotonic() + seconds
    text = ""
    while not text.endswith("\n"):
        if time.monotonic() > deadline:
            raise RuntimeError(f"no line in {path}: {text!r}")
        time.sleep(0.005)
        try:
            with open(path) as f:
                text = f.read()
        except FileNotFoundError:
            pass
    return text


def run(mode, options):
    target = sleeper() if mode == "target" else None
    if target:
        options = ["-p", str(target.pid), *options]
    trace = os.path.abspath("trace")
    # strace gives its tracee SIGCHLD's default; env ignores it again.
    caller = ["env", "--ignore-signal=CHLD"] if mode == "interpreter" else []
    tracer = subprocess.Popen(
        ["strace", "-o", trace, "-e", "trace=pidfd_open",
         "-e", f"inject=pidfd_open:delay_enter={int(DELAY_S * 1e6)}:when=1",
         *caller, LAZARIX, *options],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=traced_env())
    program = program_pid(tracer)
    # The stranger must start a clock tick or more after the program.
    time.sleep(5 * TICK_S)

    if target:
        freed = target.pid
        target.kill()
        target.wait()
        target.stdout.close()
    else:
        freed = int(whole_line("interpreter", DELAY_S / 2))
        # Ended: gone, or a zombie waiting for the program to reap it.
        while os.path.exists(f"/proc/{freed}/stat"):
            with open(f"/proc/{freed}/stat", "rb") as f:
                if f.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                    break
            time.sleep(0.005)
    set_next_pid(freed)
    stranger = sleeper()
    stranger_started = time.monotonic()
    report = {
        "program": program,
        "freed": freed,
        "stranger": stranger.pid,
        "stranger_younger": start_time(stranger.pid) > start_time(program),
    }
    try:
        out, err = tracer.communicate(timeout=10)
        report["exit"] = tracer.returncode
    except subprocess.TimeoutExpired:
        # The program keeps the output pipes open once strace is gone.
        os.kill(program, signal.SIGKILL)
        tracer.kill()
        out, err = tracer.communicate()
        report["exit"] = "hung"
    report.update({
        "after_stranger_s": time.monotonic() - stranger_started,
        "stdout": out.decode(errors="replace"),
        "stderr": err.decode(errors="replace"),
        "stranger_alive": stranger.poll() is None,
    })
    with open(trace) as f:
        report["opens"] = [line.strip() for line in f
                           if line.startswith("pidfd_open")]
    stranger.kill()
    stranger.wait()
    stranger.stdout.close()
    print(json.dumps(report))


if __name__ == "__main__":
    run(sys.argv[1], sys.argv[2:])
