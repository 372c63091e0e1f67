"""Restart this application through Lazarix in one call.

    import lazarix
    lazarix.restart_and_exit(timeout=10)   # ends this process once armed

restart() starts the Lazarix program detached with the long options for this
process (its pid, then "--", its executable and its argument words) and waits
until Lazarix holds the process (is "armed"). It then returns, and the caller
exits as it likes; Lazarix waits for the process to end and starts the new
instance. When Lazarix cannot be started, fails before it is armed or does
not answer within armed_timeout, restart() raises RestartError and this
process goes on; a Lazarix that does not answer in time is killed before it
holds anything. The error carries Lazarix's own words: on Linux the
reason it wrote on the ready pipe before it ended (its first "lazarix: "
line, without that prefix), else the last line of the caller's step log (log,
or LAZARIX_LOG), else what its exit code means. LAZARIX_LOG is set for
Lazarix only when the caller asks for a log, and the new instance inherits it.

The program is the one named by `program`, else lazarix beside this
application's executable (sys.executable), else the first in PATH. Lazarix
writes its own messages to this process's standard error, which the new
instance inherits with the other standard streams.

Durations (timeout, grace, expect_running, armed_timeout) are seconds, as
in subprocess; math.inf means no limit, and a string is passed to Lazarix
as written ("10s", "500ms", "infinite").
"""

from __future__ import annotations

import atexit
import contextlib
import math
import os
import selectors
import shutil
import stat
import subprocess
import sys
import threading
import time
from typing import NoReturn, Optional, Sequence, Union

if os.name != "nt":
    import fcntl

__all__ = ["RestartError", "previous_pid", "restart", "restart_and_exit"]

# A number of seconds (math.inf: no limit) or a duration as Lazarix reads it.
Duration = Union[int, float, str]
PathLike = Union[str, "os.PathLike[str]"]

# The shortest and the longest number of seconds taken as meant: a smaller
# one is surely milliseconds, a larger one surely a mistake.
_SHORTEST = 0.1
_LONGEST = 24 * 60 * 60

# sys.orig_argv's script path or "-m" module is relative to the directory the
# interpreter started in: the new instance is started there. Taken when the
# module is first imported, so import it before changing directory.
_START_DIR = os.getcwd()

# Lazarix's exit codes before it is armed, and what each one means.
_EXIT_MEANINGS = {
    1: "the process did not end in time",
    2: "the command to run before the start failed",
    125: "usage error",
    126: "the executable cannot be run",
    127: "the executable was not found",
}


class RestartError(Exception):
    """Lazarix did not take over; the application goes on.

    message: what went wrong. exit_code: Lazarix's exit code, or None when
    it could not be started or did not answer in time."""

    def __init__(self, message: str, exit_code: Optional[int] = None) -> None:
        super().__init__(message)
        self.message = message
        self.exit_code = exit_code


def _program_name():
    return "lazarix.exe" if os.name == "nt" else "lazarix"


def _own_program(name: str) -> Optional[str]:
    """The program a platform wheel carries in this package, if any."""
    if not __package__:
        return None
    own = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin",
                       name)
    return own if os.path.isfile(own) and os.access(own, os.X_OK) else None


def find_program(program: Optional[PathLike] = None) -> str:
    """The Lazarix program restart() would start: `program` when given,
    else the one this package carries (a platform wheel), else lazarix
    beside sys.executable, else the first in PATH."""
    if program is not None:
        return os.fspath(program)
    name = _program_name()
    own = _own_program(name)
    if own is not None:
        return own
    if sys.executable:
        beside = os.path.join(os.path.dirname(sys.executable), name)
        if os.path.isfile(beside) and os.access(beside, os.X_OK):
            return beside
    found = shutil.which(name)
    if found is None:
        raise RestartError(
            f"{name} was not found beside {sys.executable} or in PATH")
    return found


def _duration(name: str, value: Duration) -> str:
    if isinstance(value, str):
        return value
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be a number of seconds or a string")
    if math.isinf(value) and value > 0:
        return "infinite"
    if math.isnan(value) or value < 0:
        raise ValueError(f"{name} must not be negative")
    if value < _SHORTEST:
        raise ValueError(
            f"{name} is in seconds: {value} s is less than {_SHORTEST} s, "
            f"surely a mistake")
    if value > _LONGEST:
        raise ValueError(
            f"{name} is in seconds: {value} s is more than a day, surely a "
            f"mistake (math.inf means no limit)")
    return f"{round(value * 1000)}ms"


def _default_argv():
    # orig_argv keeps interpreter options and "-m module"; its first word is
    # the name the interpreter was started by, sys.executable its path.
    if sys.argv and sys.argv[0] in ("-", ""):
        raise RestartError("this program was read from standard input or "
                           "typed in: it cannot be started again; give argv")
    return [sys.executable, *sys.orig_argv[1:]]


def command_arguments(argv: Sequence[PathLike], *, pid: int,
                      timeout: Optional[Duration] = None, force: bool = False,
                      grace: Optional[Duration] = None,
                      before: Optional[str] = None, keep_going: bool = False,
                      expect_running: Optional[Duration] = None,
                      rollback: Optional[str] = None,
                      touch_lock: bool = False) -> list[str]:
    """The long options that restart `pid` as argv (executable first)."""
    words = [os.fspath(word) for word in argv]
    if not words:
        raise ValueError("argv must name the executable")
    arguments = ["--pid", str(pid)]
    if timeout is not None:
        arguments += ["--timeout", _duration("timeout", timeout)]
    if force:
        arguments.append("--force")
    if grace is not None:
        arguments += ["--grace", _duration("grace", grace)]
    if before is not None:
        arguments += ["--before", before]
    if keep_going:
        arguments.append("--keep-going")
    if expect_running is not None:
        arguments += ["--expect-running",
                      _duration("expect_running", expect_running)]
    if rollback is not None:
        arguments += ["--rollback", rollback]
    if touch_lock:
        arguments.append("--touch-lock")
    return arguments + ["--", *words]


def _windows_word(word, program_name):
    """One word of a Windows command line, as CommandLineToArgvW reads it."""
    blanks = " \t\n\v"
    if word and not any(c in blanks or (c == '"' and not program_name)
                        for c in word):
        return word
    if program_name:
        # The program name is read up to the closing quote, backslashes and
        # all; a path holds no quote.
        return f'"{word}"'
    quoted = ['"']
    backslashes = 0
    for c in word:
        if c == "\\":
            backslashes += 1
            continue
        if c == '"':
            backslashes = backslashes * 2 + 1
        quoted.append("\\" * backslashes)
        backslashes = 0
        quoted.append(c)
    # Doubled, so that the closing quote is not escaped.
    quoted.append("\\" * (backslashes * 2))
    quoted.append('"')
    return "".join(quoted)


def windows_command_line(words: Sequence[str]) -> str:
    """The words as one Windows command line, the first as the program."""
    return " ".join(_windows_word(word, i == 0)
                    for i, word in enumerate(words))


# Lazarix's error lines start with this; the rest is the reason.
_ERROR_PREFIX = "lazarix: "
# More than Lazarix ever writes before it is armed; the rest is dropped.
_ANSWER_LIMIT = 1 << 16


def _reason(answer):
    """Why Lazarix failed, from what it wrote on the ready pipe: its first
    error line without the prefix, else all of it; None for nothing."""
    text = answer.decode("utf-8", "replace")
    # Lazarix ends its lines with "\n" and escapes every other break.
    for line in text.split("\n"):
        if line.startswith(_ERROR_PREFIX):
            return line[len(_ERROR_PREFIX):].removesuffix("\r")
    return text.strip() or None


def _is_armed(answer):
    # Only a whole "ready" line; error lines start with the prefix.
    return b"\nready\n" in b"\n" + answer


class _StepLog:
    """The caller's step log, read back from its end as it stands for
    Lazarix's last line when the ready pipe said nothing."""

    def __init__(self, env):
        self.path = env.get("LAZARIX_LOG")
        self.offset = 0
        if self.path:
            try:
                self.offset = os.stat(self.path).st_size
            except OSError:
                pass

    def last_line(self, pid):
        """What the process `pid` logged last, without time and pid."""
        if not self.path:
            return None
        try:
            # A FIFO or a device would block or never end.
            if not stat.S_ISREG(os.stat(self.path).st_mode):
                return None
            with open(self.path, "rb") as log:
                log.seek(self.offset)
                text = log.read(1 << 20).decode("utf-8", "replace")
        except OSError:
            return None
        last = None
        for line in text.splitlines():
            fields = line.split(" ", 2)
            if len(fields) == 3 and fields[1] == str(pid):
                last = fields[2]
        return last


class _Restarts:
    """What this process has asked of Lazarix: one restart at most, and the
    Lazarix programs still on their way to holding it, which are ended when
    the process stops first (an interrupt, a signal handler's exit) so that
    nothing is started in place of an application that was stopped."""

    def __init__(self):
        self.lock = threading.Lock()
        self.owner = None  # the pid that claimed its restart
        self.ending = False
        self.waiting = set()

    def claim(self):
        with self.lock:
            # A forked child inherits the parent's claim, not its own.
            if self.owner == os.getpid():
                raise RestartError("a restart of this process is already "
                                   "pending or armed")
            if self.ending:
                raise RestartError("this process is ending")
            self.owner = os.getpid()

    def release(self):
        with self.lock:
            self.owner = None

    def wait_for(self, child):
        with self.lock:
            self.waiting.add(child)

    def armed(self, child):
        """Whether the armed child may stay: not when the process began to
        end while the call waited."""
        with self.lock:
            self.waiting.discard(child)
            return not self.ending

    def done(self, child):
        with self.lock:
            self.waiting.discard(child)

    def end_all(self):
        with self.lock:
            self.ending = True
            waiting = list(self.waiting)
        for child in waiting:
            _end(child)

    def after_fork(self):
        self.lock = threading.Lock()
        self.waiting = set()


_RESTARTS = _Restarts()
os.register_at_fork(after_in_child=_RESTARTS.after_fork)
# Run as the main thread finishes, before the interpreter joins the other
# threads (one of which may be waiting for Lazarix), then once more at exit.
if hasattr(threading, "_register_atexit"):
    threading._register_atexit(_RESTARTS.end_all)
atexit.register(_RESTARTS.end_all)


def _exit_code(child):
    # Killed, or not this process's to wait for (SIGCHLD ignored reads as
    # 0): no exit code of Lazarix's own. It never ends with 0 unarmed.
    code = child.returncode
    return code if code is not None and code > 0 else None


def _fail(child, log, timed_out, armed_timeout, answer=b""):
    if timed_out:
        return RestartError(
            f"lazarix did not hold this process within {armed_timeout} s",
            None)
    code = _exit_code(child)
    if code is None:
        said = _reason(answer) or "it ended without holding this process"
        return RestartError(
            f"lazarix failed before it held this process: {said}", None)
    said = (_reason(answer) or log.last_line(child.pid)
            or _EXIT_MEANINGS.get(code, "it failed"))
    return RestartError(
        f"lazarix failed before it held this process (exit code {code}): "
        f"{said}", code)


def _end(child):
    """Kills a Lazarix that holds nothing yet and waits for it."""
    try:
        child.kill()
    except OSError:
        pass
    try:
        child.wait()
    except ChildProcessError:
        pass


def _wait_ready_posix(ready_fd, armed_timeout):
    """(armed, timed out, what came): armed once a "ready" line came; else
    what Lazarix wrote before end-of-file (its error lines), or the time-out
    when end-of-file did not come within armed_timeout (math.inf: none).
    A selector, not select(): the descriptor may be above 1023."""
    deadline = time.monotonic() + armed_timeout
    answer = b""
    with selectors.DefaultSelector() as selector:
        selector.register(ready_fd, selectors.EVENT_READ)
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False, True, answer
            if not selector.select(None if math.isinf(left) else left):
                continue
            chunk = os.read(ready_fd, 4096)
            if not chunk:
                return False, False, answer
            if len(answer) < _ANSWER_LIMIT:
                answer += chunk
            if _is_armed(answer):
                return True, False, answer


def _pipe():
    """The ready pipe, its write end above the standard streams' numbers,
    which Lazarix takes for no pipe: a daemon may have closed them."""
    ready_fd, write_fd = os.pipe()
    if write_fd <= 2:
        try:
            moved = fcntl.fcntl(write_fd, fcntl.F_DUPFD_CLOEXEC, 3)
        finally:
            os.close(write_fd)
        write_fd = moved
    return ready_fd, write_fd


@contextlib.contextmanager
def _ended_unless_armed(child):
    """Every way out of the block but a return ends `child`: a failure
    becomes a RestartError chained to its cause, and an application being
    stopped (an interrupt, SystemExit from a signal handler) goes as it was
    told, with nothing left to restart it."""
    try:
        yield
    except Exception as error:
        _end(child)
        if isinstance(error, RestartError):
            raise
        raise RestartError(f"lazarix was ended, as waiting for it failed: "
                           f"{error!r}") from error
    except BaseException:
        _end(child)
        raise
    finally:
        _RESTARTS.done(child)


def _restart_posix(program, arguments, cwd, env, log, armed_timeout):
    ready_fd, write_fd = _pipe()
    env["LAZARIX_READY_FD"] = str(write_fd)
    try:
        child = subprocess.Popen([program, *arguments], cwd=cwd, env=env,
                                 start_new_session=True, pass_fds=[write_fd])
    except OSError as error:
        os.close(ready_fd)
        raise RestartError(f"cannot start {program}: {error.strerror}") \
            from error
    finally:
        os.close(write_fd)
    # From here on every way out either leaves Lazarix armed or ends it.
    _RESTARTS.wait_for(child)
    try:
        with _ended_unless_armed(child):
            armed, timed_out, answer = _wait_ready_posix(ready_fd,
                                                         armed_timeout)
            # Armed only while it runs: a stale program may say "ready" and
            # end.
            if armed and _RESTARTS.armed(child) and child.poll() is None:
                return
            if not armed and not timed_out:
                # Ended, or ending: it closed the pipe without "ready".
                try:
                    child.wait(None if math.isinf(armed_timeout)
                               else max(armed_timeout, 1))
                except subprocess.TimeoutExpired:
                    timed_out = True
            _end(child)
            if _RESTARTS.ending:
                raise RestartError("this process is ending: lazarix was "
                                   "ended before it held this process")
            if armed:
                raise RestartError("lazarix said it was ready but is not "
                                   "running: it holds nothing")
            raise _fail(child, log, timed_out, armed_timeout, answer)
    finally:
        os.close(ready_fd)


def _restart_windows(program, arguments, cwd, env, log, armed_timeout):
    import ctypes

    command_line = windows_command_line([program, *arguments])
    try:
        # No new process group: the new instance would inherit a disabled
        # Ctrl+C. Lazarix is a window program, so it opens no console.
        child = subprocess.Popen(command_line, executable=program, cwd=cwd,
                                 env=env, close_fds=True)
    except OSError as error:
        raise RestartError(f"cannot start {program}: {error.strerror}") \
            from error
    _RESTARTS.wait_for(child)
    with _ended_unless_armed(child):
        user32 = ctypes.WinDLL("user32", use_last_error=True)
        user32.WaitForInputIdle.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        user32.WaitForInputIdle.restype = ctypes.c_uint32
        # INFINITE for no limit; the largest finite wait below it.
        milliseconds = (0xFFFFFFFF if math.isinf(armed_timeout)
                        else min(int(armed_timeout * 1000), 0xFFFFFFFE))
        idle = user32.WaitForInputIdle(int(child._handle), milliseconds)
        # Input-idle while still running is armed: Wine also returns once
        # the program has ended.
        if idle == 0 and _RESTARTS.armed(child) and child.poll() is None:
            return
        timed_out = child.poll() is None
        _end(child)
        if _RESTARTS.ending:
            raise RestartError("this process is ending: lazarix was ended "
                               "before it held this process")
        raise _fail(child, log, timed_out, armed_timeout)


def restart(argv: Optional[Sequence[PathLike]] = None, *,
            program: Optional[PathLike] = None,
            timeout: Optional[Duration] = None, force: bool = False,
            grace: Optional[Duration] = None, before: Optional[str] = None,
            keep_going: bool = False,
            expect_running: Optional[Duration] = None,
            rollback: Optional[str] = None, touch_lock: bool = False,
            log: Optional[PathLike] = None,
            armed_timeout: float = 5.0) -> None:
    """Starts Lazarix to put a new instance of this application in this
    process's place and returns once Lazarix holds this process: exit soon
    after (Lazarix waits `timeout` for it, 2 s unless given). Raises
    RestartError, and nothing will be started, when Lazarix did not take
    over.

    argv: the new instance's executable and argument words; by default this
    interpreter with the command line it was started with (sys.orig_argv).
    timeout, force, grace, before, keep_going, expect_running, rollback,
    touch_lock: Lazarix's long options of those names (expect_running is
    --expect-running; rollback needs it, as Lazarix refuses it alone).
    log: a file for Lazarix's step log (LAZARIX_LOG), which the new instance
    inherits; none unless given or in this process's environment.
    armed_timeout: how long Lazarix may take to hold this process."""
    if argv is None:
        argv = _default_argv()
    arguments = command_arguments(
        argv, pid=os.getpid(), timeout=timeout, force=force, grace=grace,
        before=before, keep_going=keep_going, expect_running=expect_running,
        rollback=rollback, touch_lock=touch_lock)
    if isinstance(armed_timeout, bool) or not (
            isinstance(armed_timeout, (int, float)) and armed_timeout > 0):
        raise ValueError("armed_timeout must be a positive number of "
                         "seconds, or math.inf")
    # A relative program names a file from the directory of the call;
    # Lazarix itself starts in the directory this process started in, where
    # the new instance's relative words (a script, a module's path) belong.
    executable = os.path.abspath(find_program(program))
    env = dict(os.environ)
    env.pop("LAZARIX_READY_FD", None)
    # Lazarix names this process to the new instance; an older one that
    # does not must not hand down the name of the one before.
    env.pop("LAZARIX_PREVIOUS_PID", None)
    if log is not None:
        env["LAZARIX_LOG"] = os.fspath(log)
    step_log = _StepLog(env)
    _RESTARTS.claim()
    try:
        if os.name == "nt":
            _restart_windows(executable, arguments, _START_DIR, env,
                             step_log, armed_timeout)
        else:
            _restart_posix(executable, arguments, _START_DIR, env, step_log,
                           armed_timeout)
    except BaseException:
        _RESTARTS.release()
        raise


def restart_and_exit(argv: Optional[Sequence[PathLike]] = None, *,
                     program: Optional[PathLike] = None,
                     timeout: Optional[Duration] = None, force: bool = True,
                     grace: Optional[Duration] = None,
                     before: Optional[str] = None, keep_going: bool = False,
                     expect_running: Optional[Duration] = None,
                     rollback: Optional[str] = None,
                     touch_lock: bool = False, log: Optional[PathLike] = None,
                     armed_timeout: float = 5.0) -> NoReturn:
    """restart(), then ends the process at once with exit code 0, from any
    thread: os._exit, so no atexit handler or finally clause runs; standard
    output and error are flushed first. Raises RestartError as restart()
    does, and the process goes on.

    The options are restart()'s, but `force` is on unless turned off: this
    call ends the process itself, so when its exit takes longer than
    `timeout` (flushing a full pipe, a large memory to free) Lazarix ends
    it and starts the new instance, instead of starting nothing."""
    restart(argv, program=program, timeout=timeout, force=force, grace=grace,
            before=before, keep_going=keep_going,
            expect_running=expect_running, rollback=rollback,
            touch_lock=touch_lock, log=log, armed_timeout=armed_timeout)
    for stream in (sys.stdout, sys.stderr):
        try:
            if stream is not None:
                stream.flush()
        except (OSError, ValueError):
            pass
    os._exit(0)


def previous_pid() -> Optional[int]:
    """The process this one was started in place of, when Lazarix started
    it (LAZARIX_PREVIOUS_PID); None for a first start."""
    value = os.environ.get("LAZARIX_PREVIOUS_PID", "")
    return int(value) if value.isdigit() else None
