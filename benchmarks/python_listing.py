#!/usr/bin/env python3
"""The naive way to list a directory of scheme files, as a yardstick for the C++ listing.

Reads every file of DIRECTORY with json.load, takes its modification time with os.stat and
sorts the result newest first, like the store does. Prints one line of key=value pairs:
the number of schemes read, the best wall time of RUNS runs in seconds and the peak resident
set size of this process in kilobytes (baseline of the interpreter included, and separately).
"""

import json
import os
import resource
import sys
import time


def peak_kb():
    # ru_maxrss is in kilobytes on Linux.
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def list_schemes(directory):
    entries = []
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        try:
            with open(path, encoding="utf-8") as file:
                scheme = json.load(file)
            if not isinstance(scheme, dict):
                raise ValueError("not an object")
            modified = os.stat(path).st_mtime
        except (OSError, ValueError) as error:
            print(f"Skipped {path}: {error}", file=sys.stderr)
            continue
        entries.append((modified, path, scheme))
    entries.sort(key=lambda entry: (-entry[0], entry[1]))
    return entries


def main():
    if len(sys.argv) < 2:
        print(f"usage: {sys.argv[0]} DIRECTORY [RUNS]", file=sys.stderr)
        return 2
    directory = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    base_kb = peak_kb()
    best = None
    count = 0
    for _ in range(runs):
        start = time.perf_counter()
        entries = list_schemes(directory)
        elapsed = time.perf_counter() - start
        count = len(entries)
        # Freed before the next run, as the C++ side frees its list between runs.
        del entries
        best = elapsed if best is None else min(best, elapsed)
    print(f"entries={count} best_s={best:.6f} peak_kb={peak_kb()} base_kb={base_kb}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
