#!/usr/bin/env python3
"""A stranger on the caller's identifier, at chosen moments of the program.

Run as the first process of a new PID namespace with its own /proc
(`unshare --pid --fork --mount-proc`, as root), so that nothing else takes
identifiers and /proc/sys/kernel/ns_last_pid chooses the next one. The
caller is a sleeper that starts the program (it stands for an application
that exits right after starting it, without waiting for the ready line);
it ends, and a stranger is started on its identifier. Prints one JSON
object with what happened; the test asserts on it.

  stranger_scenario.py before-main <lazarix options...>
      The stranger starts while the program is still being loaded (strace
      holds back its first brk), before its main runs.
  stranger_scenario.py after-main <lazarix options...>
      The stranger starts right after the program's main has begun, well
      within one clock tick; strace holds back the program's pidfd_open
      until then.
  stranger_scenario.py stale-number ENOSYS|EPERM <lazarix options...>
      The program runs with pidfds refused (the no_pidfd fixture) and holds
      the caller by number; it is stopped once it is armed, the caller
      ends, the stranger starts, and the program is continued.
  stranger_scenario.py init <lazarix options...>
      The program is named the namespace's first process (this script);
      strace records every signal it sends.

Environment: E2E_LAZARIX, E2E_FIXTURES and LAZARIX_RECORD as for the other
scripts; the working directory is the test's directory.
"""

import json
import os
import signal
import subprocess
import sys
import time

from pid_namespace_scenario import has_begun, traced_env

LAZARIX = os.environ["E2E_LAZARIX"]
FIXTURES = os.environ["E2E_FIXTURES"]
SLEEPER = os.path.join(FIXTURES, "sleeper")
NO_PIDFD = os.path.join(FIXTURES, "no_pidfd")
HOLD_BACK_US = 300000
TICK_S = 1 / os.sysconf("SC_CLK_TCK")


def sleeper():
    process = subprocess.Popen([SLEEPER, "never"], stdout=subprocess.PIPE)
    process.stdout.readline()
    return process


def end(process):
    process.kill()
    process.wait()
    process.stdout.close()


def is_program(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe") == os.path.realpath(LAZARIX)
    except OSError:
        return False


def traced_program(tracer):
    """The program under strace, once executed. strace may start and end
    a child or two of its own first, to probe what ptrace offers."""
    path = f"/proc/{tracer.pid}/task/{tracer.pid}/children"
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        with open(path) as f:
            for child in f.read().split():
                if is_program(int(child)):
                    return int(child)
        time.sleep(0.001)
    raise RuntimeError("the program did not start under strace")


def take_over(freed):
    """Starts the stranger on the identifier `freed`."""
    with open("/proc/sys/kernel/ns_last_pid", "w") as f:
        f.write(str(freed - 1))
    return sleeper()


def finish(program, stranger, freed, started, trace=None):
    """Waits for the program and reports."""
    try:
        out, err = program.communicate(timeout=20)
        code = program.returncode
    except subprocess.TimeoutExpired:
        program.kill()
        out, err = program.communicate()
        code = "hung"
    report = {
        "freed": freed,
        "stranger": stranger.pid,
        "exit": code,
        "seconds": time.monotonic() - started,
        "stdout": out.decode(errors="replace"),
        "stderr": err.decode(errors="replace"),
        "stranger_alive": stranger.poll() is None,
    }
    if trace:
        with open(trace) as f:
            report["trace"] = [line.strip() for line in f]
    end(stranger)
    print(json.dumps(report))


def around_main(mode, options):
    caller = sleeper()
    freed = caller.pid
    time.sleep(3 * TICK_S)  # the caller is clearly older than the program
    hold = [] if mode == "after-main" else [
        "-e", f"inject=brk:delay_enter={HOLD_BACK_US}:when=1"]
    started = time.monotonic()
    tracer = subprocess.Popen(
        ["strace", "-o", "trace", "-e", "trace=pidfd_open,brk", *hold,
         "-e", f"inject=pidfd_open:delay_enter={HOLD_BACK_US}:when=1",
         LAZARIX, "-p", str(freed), *options],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=traced_env())
    program = traced_program(tracer)
    end(caller)
    if mode == "after-main":
        deadline = time.monotonic() + 10
        while not has_begun(program):  # busy: the stranger follows main
            if time.monotonic() > deadline:  # within a tick
                raise RuntimeError("the program's main did not begin")
    elif has_begun(program):
        raise RuntimeError("main began before the stranger")
    stranger = take_over(freed)
    if mode == "before-main" and has_begun(program):
        raise RuntimeError("main began before the stranger")
    finish(tracer, stranger, freed, started, "trace")


def stale_number(error, options):
    caller = sleeper()
    freed = caller.pid
    time.sleep(3 * TICK_S)  # the stranger's start time will differ
    ready_read, ready_write = os.pipe()
    started = time.monotonic()
    program = subprocess.Popen(
        [NO_PIDFD, error, LAZARIX, "-p", str(freed), *options],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        pass_fds=(ready_write, ),
        env=dict(os.environ, LAZARIX_READY_FD=str(ready_write)))
    os.close(ready_write)
    with os.fdopen(ready_read, "rb") as ready:
        if ready.readline() != b"ready\n":
            raise RuntimeError("the program did not arm")
    program.send_signal(signal.SIGSTOP)
    end(caller)
    stranger = take_over(freed)
    program.send_signal(signal.SIGCONT)
    finish(program, stranger, freed, started)


def init(options):
    started = time.monotonic()
    program = subprocess.Popen(
        ["strace", "-o", "trace", "-e", "trace=pidfd_send_signal,kill,tgkill",
         LAZARIX, "-p", "1", *options],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=traced_env())
    out, err = program.communicate(timeout=20)
    with open("trace") as f:
        trace = [line.strip() for line in f]
    print(json.dumps({
        "exit": program.returncode,
        "seconds": time.monotonic() - started,
        "stdout": out.decode(errors="replace"),
        "stderr": err.decode(errors="replace"),
        "trace": trace,
    }))


if __name__ == "__main__":
    if os.getpid() != 1:
        sys.exit("must run as the first process of a PID namespace")
    mode = sys.argv[1]
    if mode in ("before-main", "after-main"):
        around_main(mode, sys.argv[2:])
    elif mode == "stale-number":
        stale_number(sys.argv[2], sys.argv[3:])
    else:
        init(sys.argv[2:])
