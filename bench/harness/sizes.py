"""Sizes of the Windows programs against a one-message-box program built
with the same size flags."""

import os

from .build import ROOT


def measure(programs, fixtures):
    """[(label, bytes, yardstick bytes)] for each architecture, plus the
    shared preset builds when they exist."""
    rows = []
    for arch, preset in (("x64", "windows-x64"), ("x86", "windows-x86")):
        yardstick = os.path.getsize(fixtures[f"min_msgbox_{arch}"])
        rows.append((f"lazarix.exe {arch} (this run's build)",
                     os.path.getsize(programs[preset]), yardstick))
        shared = os.path.join(ROOT, "build", preset, "lazarix.exe")
        if os.path.exists(shared) and os.path.realpath(shared) != \
                os.path.realpath(programs[preset]):
            rows.append((f"build/{preset}/lazarix.exe",
                         os.path.getsize(shared), yardstick))
        rows.append((f"min_msgbox {arch}", yardstick, yardstick))
    return rows
