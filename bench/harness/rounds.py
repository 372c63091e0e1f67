"""Rounds of latency runs in which every method takes its turn in a fresh
random order, so drift and other load on the machine hit all of them alike."""

import random


def run_rounds(methods, references, runs, run_one, log, label):
    """Calls run_one(method) for each method in each round.

    run_one returns {reference: latency ms} or None for a failed run;
    references names them all, so a method whose runs all failed still has
    its (empty) lists.
    Returns ({name: {reference: [ms, ...]}}, {name: failed runs}).
    """
    samples = {name: {reference: [] for reference in references}
               for name in methods}
    failures = {name: 0 for name in methods}
    for round_number in range(runs):
        order = list(methods)
        random.shuffle(order)
        for name in order:
            value = run_one(methods[name])
            if value is None:
                failures[name] += 1
                continue
            for reference, latency in value.items():
                samples[name][reference].append(latency)
        if (round_number + 1) % 10 == 0:
            log(f"  {label}: {round_number + 1}/{runs} rounds")
    return samples, failures
