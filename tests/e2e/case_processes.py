"""The processes a test case has started, found by a variable that the case
puts in the environment of what it runs: every process hands its
environment on to what it starts, and Wine hands a Windows program's on to
the Unix process that runs it. Shared by the Linux, Wine and guide suites."""

import os


def is_wine_helper(command_line):
    """True for the Unix command line of Wine's desktop or console host.
    Started on demand, they get the environment of the program that needed
    them and may stay a while, but they start nothing. Under qemu-user the
    command line is the emulator's: its path and the Wine loader's come
    before the words Wine sees."""
    words = command_line.split(b"\0")
    if os.path.basename(words[0]).startswith(b"qemu-"):
        words = words[2:]
    program = words[0].lower() if words else b""
    return program.startswith(b"c:\\windows\\") and program.endswith(
        (b"\\explorer.exe", b"\\conhost.exe"))


def marked_processes(variable, value, leave_out=None):
    """Live processes but this one whose environment holds variable=value,
    less those whose command line `leave_out` refuses."""
    mine = f"\0{variable}={value}\0".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                # A zombie's environment reads empty: it has ended.
                if mine not in b"\0" + f.read():
                    continue
            if leave_out is not None:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if leave_out(f.read()):
                        continue
            found.append(int(entry))
        except OSError:  # gone meanwhile, or not ours to read
            pass
    return found
