"""Process helpers shared by the measurements: orphan reaping and the
target runner's line protocol."""

import ctypes
import os
import subprocess
import time

_PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Makes this process the parent of the orphans its children leave (the
    launched recorders), so they are reaped here and not left as zombies
    under an init that may not reap."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def reap_orphans():
    """Reaps every child that has ended and that nobody else waits for.
    Called only when no subprocess.Popen of ours is left unwaited."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


class LineReader:
    """Reads tagged lines ("tag value...") from a child's stdout."""

    def __init__(self, process):
        self._process = process
        self.seen = {}

    def until(self, tag):
        """Reads lines until one tagged `tag`; returns its values, or None
        when the output ends first."""
        while tag not in self.seen:
            line = self._process.stdout.readline()
            if not line:
                return None
            words = line.split()
            if words:
                self.seen[words[0]] = words[1:]
        return self.seen[tag]


def wait_for_file(path, timeout_s):
    """The text of `path` once it exists, or None after the time-out."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        try:
            with open(path) as handle:
                return handle.read()
        except FileNotFoundError:
            time.sleep(0.0005)
    return None


def finish(process, timeout_s):
    """Waits for a helper process of ours, and kills it if it outlives the
    time-out."""
    try:
        process.wait(timeout=timeout_s)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def spawn(argv, env=None, stdout=subprocess.DEVNULL):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=stdout,
                            stderr=subprocess.DEVNULL, env=env, text=True)
