#!/usr/bin/env python3
"""Writes the whole-program fuzzer's seed corpus (tests/fuzz/program_corpus).

Each seed is one path through the program, in the input layout described in
program_scenario.h; the fuzzer mutates from there.
"""
import pathlib

CALLS = ["OpenProcess", "WaitForSingleObject", "TerminateProcess",
         "CloseHandle", "GetProcessTimes", "ShellExecuteEx", "MessageBox",
         "CoCreateInstance", "DisableTouch", "EnableTouch"]
LIFETIME = {"ends": 0, "never": 1, "refuses": 2, "absent": 3}
AGE = {"older": 0, "same": 1, "younger": 2}
TERMINATION = {"at once": 0, "takes": 1, "never": 2}
INTERPRETER = {"ends": 0, "never": 1, "no process": 2, "missing": 3}


def seed(line, lifetime="ends", ends_ms=100, age="older", itself=False,
         termination="at once", termination_ms=0, touch=False,
         interpreter="ends", interpreter_ms=0, failures=(), words=False):
    """A seed; with `words`, `line` is argument words, one a line."""
    process = (LIFETIME[lifetime] | AGE[age] << 2 | itself << 4
               | TERMINATION[termination] << 5 | touch << 7)
    data = bytes([process, ends_ms & 0xFF, ends_ms >> 8, termination_ms // 50,
                  INTERPRETER[interpreter] | (interpreter_ms // 100) << 2,
                  len(failures) | words << 2])
    for call, occurrence in failures:
        data += bytes([CALLS.index(call), occurrence])
    return data + line.encode("ascii")


SEEDS = [
    seed("-h -p 5 -x a.exe"),
    seed(""),
    seed("-p 5"),
    seed("-p 5 -x a.exe -a /autostart"),
    seed("-p 5 -x a.exe -t 500", lifetime="never"),
    seed("-p 5 -x a.exe -d -f -c dir /s", lifetime="never", touch=True,
         interpreter_ms=300),
    seed("-p 5 -x a.exe -f -d", lifetime="never", termination="takes",
         termination_ms=7000, touch=True),
    seed("-p 5 -x a.exe -d -f", lifetime="never", age="younger", touch=True),
    seed("-p 4242 -x a.exe -f", itself=True),
    seed("-p 5 -x a.exe -c copy a b", lifetime="refuses"),
    seed("-p 5 -x a.exe -d", lifetime="never", touch=True,
         failures=[("WaitForSingleObject", 1), ("EnableTouch", 0)]),
    seed("/p 5 /x a.exe /c dir /t -1", ends_ms=60000,
         interpreter="no process"),
    seed("-p 5 -x a.exe -f -d /c make", lifetime="never", age="younger",
         touch=True, failures=[("GetProcessTimes", 2)]),
    seed("-p 5 -x a.exe -f /t 0", lifetime="never", termination="never",
         failures=[("CloseHandle", 1)]),
    # The long options, as argument words.
    seed("--pid\n5\n--\na.exe\ntwo words\n\n-x", words=True),
    seed("--pid=5\n--timeout=100ms\n--force\n--\na.exe", lifetime="never",
         words=True),
    seed("--pid\n5\n--timeout\n1s\n--force\n--grace\n2s\n--\na.exe",
         lifetime="never", termination="takes", termination_ms=300,
         words=True),
    seed("--pid\n5\n--before\ndir /s\n--touch-lock\n--\na.exe",
         touch=True, interpreter_ms=200, words=True),
    seed("--pid\n5\n--timeout\ninfinite\n--\na.exe", ends_ms=9000,
         words=True),
    seed("--pid\n4242\n--\na.exe", itself=True, words=True),
    seed("--help", words=True),
    seed("--version\n--frce", words=True),
    seed("--explain\n--pid\n5\n--\na.exe", words=True),
    seed("--explain\n-p\n5\n-x\na.exe\n-f", words=True),
    seed("--pid\n5\n--grace\n1s\n--\na.exe", words=True),
    seed("-p\n5\n-x\na.exe\n--force", words=True),
    # A flag counts once; after "--" nothing is an option.
    seed("--pid\n5\n--touch-lock\n--force\n--force\n--\na.exe",
         words=True),
    seed("--pid\n5\n--\n--version\n--help", words=True),
]

if __name__ == "__main__":
    folder = pathlib.Path(__file__).resolve().parent / "program_corpus"
    folder.mkdir(exist_ok=True)
    for old in folder.glob("seed*"):
        old.unlink()
    for number, data in enumerate(SEEDS):
        (folder / f"seed{number:02d}").write_bytes(data)
