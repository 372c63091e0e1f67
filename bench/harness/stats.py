"""Order statistics over a list of samples, and their formatting."""

import math
import statistics


def percentile(samples, fraction):
    """Nearest-rank percentile: the smallest sample with at least `fraction`
    of the samples at or below it."""
    ordered = sorted(samples)
    rank = max(1, math.ceil(len(ordered) * fraction))
    return ordered[rank - 1]


def summary(samples):
    """min, median, p90, max and mean of a non-empty list."""
    return {
        "n": len(samples),
        "min": min(samples),
        "median": statistics.median(samples),
        "p90": percentile(samples, 0.9),
        "max": max(samples),
        "mean": statistics.fmean(samples),
    }


def ms(value):
    """Milliseconds with microsecond precision."""
    return f"{value:.3f}"
