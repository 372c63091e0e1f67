"""Turns the measurements into the Markdown report and the target checks."""

import datetime
import os
import platform
import statistics

from .stats import ms, summary


def load_average():
    try:
        with open("/proc/loadavg") as loadavg:
            return " ".join(loadavg.read().split()[:3])
    except OSError:
        return "unknown"


def autogroups():
    try:
        with open("/proc/sys/kernel/sched_autogroup_enabled") as setting:
            return "on" if setting.read().strip() == "1" else "off"
    except OSError:
        return "unknown"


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
    return (f"{os.cpu_count()} CPUs, {model}, Linux {platform.release()} "
            f"(scheduler autogroups {autogroups()}), "
            f"{when:%Y-%m-%d %H:%M} UTC")


class Report:
    def __init__(self):
        self.lines = []
        self.targets = []
        self.load_before = load_average()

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

    def not_held(self, text, why, figures):
        """A target whose figures are reported but not judged."""
        self.targets.append((text, f"not held: {why}", figures))

    def latency_table(self, samples, failures):
        rows = []
        for name, values in samples.items():
            if not values:
                rows.append((name, 0, "-", "-", "-", "-", "-", 0,
                             failures[name]))
                continue
            s = summary(values)
            below_zero = sum(1 for value in values if value < 0)
            rows.append((name, s["n"], ms(s["min"]), ms(s["median"]),
                         ms(s["p90"]), ms(s["max"]), ms(s["mean"]),
                         below_zero, failures[name]))
        # A latency below zero means the reference itself came late (its
        # reader was not scheduled at once); such runs are kept, not hidden.
        self.table(("method", "runs", "min ms", "median ms", "p90 ms",
                    "max ms", "mean ms", "below 0", "failed"), rows)

    def markdown(self):
        out = ["# Lazarix benchmarks", "", f"Machine: {machine()}", "",
               f"Load average (1, 5, 15 min) before the runs: "
               f"{self.load_before}; after: {load_average()}. Other work on "
               "the machine widens every spread below.", ""]
        out += ["## Targets", ""]
        out.append("| target | result | figures |")
        out.append("|---|---|---|")
        out += [f"| {t} | {m} | {f} |" for t, m, f in self.targets]
        return "\n".join(out + self.lines) + "\n"


def median(values):
    return statistics.median(values) if values else float("nan")
