"""Programs that stand in Lazarix's place for the clients' tests: each
template is formatted with the Python interpreter to run it and the Lazarix
program it may start."""

import os

# Stands between a client and Lazarix: starts Lazarix with a pipe of its
# own and, once Lazarix holds the application, stops the application with
# SIGTERM while the client still waits for "ready". "ready" is passed on
# only once the application or Lazarix has gone, or after a while.
STOPPING = r'''#!{python}
import os, signal, sys, time
args = sys.argv[1:]
app = int(args[args.index("--pid") + 1])
client = int(os.environ["LAZARIX_READY_FD"])
ours, theirs = os.pipe()
me = os.getpid()
if os.fork() == 0:
    os.close(theirs)
    answer = b""
    while not answer.endswith(b"ready\n"):
        chunk = os.read(ours, 100)
        if not chunk:
            os._exit(0)
        answer += chunk
    os.kill(app, signal.SIGTERM)
    # Long enough for any client to end Lazarix, even on a busy machine;
    # only one that does not waits it out.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and os.getppid() == me:
        try:
            os.kill(app, 0)
        except ProcessLookupError:
            break
        time.sleep(0.02)
    try:
        os.write(client, b"ready\n")
    except OSError:
        pass
    os._exit(0)
os.close(ours)
os.close(client)
os.set_inheritable(theirs, True)
os.environ["LAZARIX_READY_FD"] = str(theirs)
os.execv({lazarix!r}, [{lazarix!r}, *args])
'''

# Says "ready" only once it has ended, as a stale program could: a helper
# it leaves behind writes the line.
STALE = r'''#!{python}
import os, time
me = os.getpid()
if os.fork() == 0:
    while True:
        try:
            with open(f"/proc/{{me}}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    break
        except FileNotFoundError:
            break
        time.sleep(0.01)
    os.write(int(os.environ["LAZARIX_READY_FD"]), b"ready\n")
    os._exit(0)
'''


def write_stand_in(path, template, python, lazarix):
    """Writes the stand-in from `template` to `path`, executable."""
    with open(path, "w") as f:
        f.write(template.format(python=python, lazarix=lazarix))
    os.chmod(path, 0o755)
    return path
