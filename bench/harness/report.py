"""Turns the measurements into the Markdown report and the target checks."""

import datetime
import os
import platform
import statistics

from .stats import ms, summary


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    when = datetime.datetime.now(datetime.timezone.utc)
    return (f"{os.cpu_count()} CPUs, {model}, Linux {platform.release()}, "
            f"{when:%Y-%m-%d %H:%M} UTC")


class Report:
    def __init__(self):
        self.lines = []
        self.targets = []

    def section(self, title, intro=None):
        self.lines += ["", f"## {title}", ""]
        if intro:
            self.lines += [intro, ""]

    def table(self, header, rows):
        self.lines.append("| " + " | ".join(header) + " |")
        self.lines.append("|" + "|".join("---" for _ in header) + "|")
        for row in rows:
            self.lines.append("| " + " | ".join(str(cell) for cell in row) + " |")
        self.lines.append("")

    def note(self, text):
        self.lines += [text, ""]

    def target(self, text, met, figures):
        self.targets.append((text, "met" if met else "MISSED", figures))

    def latency_table(self, samples, failures):
        rows = []
        for name, values in samples.items():
            if not values:
                rows.append((name, 0, "-", "-", "-", "-", 0, failures[name]))
                continue
            s = summary(values)
            below_zero = sum(1 for value in values if value < 0)
            rows.append((name, s["n"], ms(s["min"]), ms(s["median"]),
                         ms(s["p90"]), ms(s["max"]), below_zero,
                         failures[name]))
        # A latency below zero means the reference itself came late (its
        # reader was not scheduled at once); such runs are kept, not hidden.
        self.table(("method", "runs", "min ms", "median ms", "p90 ms",
                    "max ms", "below 0", "failed"), rows)

    def markdown(self):
        out = ["# Lazarix benchmarks", "", f"Machine: {machine()}", ""]
        out += ["## Targets", ""]
        out.append("| target | result | figures |")
        out.append("|---|---|---|")
        out += [f"| {t} | {m} | {f} |" for t, m, f in self.targets]
        return "\n".join(out + self.lines) + "\n"


def median(values):
    return statistics.median(values) if values else float("nan")
