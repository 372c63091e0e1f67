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
         interpreter="ends", interpreter_ms=0, failures=()):
    process = (LIFETIME[lifetime] | AGE[age] << 2 | itself << 4
               | TERMINATION[termination] << 5 | touch << 7)
    data = bytes([process, ends_ms & 0xFF, ends_ms >> 8, termination_ms // 50,
                  INTERPRETER[interpreter] | (interpreter_ms // 100) << 2,
                  len(failures)])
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
]

if __name__ == "__main__":
    folder = pathlib.Path(__file__).resolve().parent / "program_corpus"
    folder.mkdir(exist_ok=True)
    for old in folder.glob("seed*"):
        old.unlink()
    for number, data in enumerate(SEEDS):
        (folder / f"seed{number:02d}").write_bytes(data)
