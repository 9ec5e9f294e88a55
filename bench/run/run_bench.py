#!/usr/bin/env python3
"""One backup run over three local sources, side by side with rsync over the same sources one after
another.

    bench/run/run_bench.py <path of kestrune-run-bench> [--work DIR] [--files N] [--repeat N] [--keep]

Each of the three sources holds N small files (1-16 KB, default 20,000) in folders of 100, two levels
deep, all 40 days old. Kestrune runs them as Backup Now does (the application model, at most three
sources at once, each through the copy engine); rsync -rt --modify-window=2 copies them into the same
kind of empty archive one after another. Dirty pages are flushed with sync before and after each timed
run (untimed). Prints the median of the runs: wall time, CPU (user + system) and peak memory, and the
ratio of Kestrune to rsync.
"""

import argparse
import os
import shutil
import sys

sys.dont_write_bytecode = True  # run from the source tree: leave no cache folder in it
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from benchlib import RSYNC, flush, fresh, make_tree, timed  # noqa: E402


def measure(repeat, prepare, argvs):
    """The median run of a list of commands run one after another; figures summed over the list."""
    runs = []
    for _ in range(repeat):
        prepare()
        flush()
        total = [0.0, 0.0, 0.0, 0.0]
        for argv in argvs:
            wall, user, system, peak = timed(argv, "run")
            total = [total[0] + wall, total[1] + user, total[2] + system, max(total[3], peak)]
        flush()
        runs.append(total)
    runs.sort(key=lambda r: r[0])
    return runs[len(runs) // 2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    parser.add_argument("--work", default="/tmp/kestrune-run-bench")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()

    sources = [os.path.join(args.work, "sources", "cam%d" % i) for i in (1, 2, 3)]
    archive = os.path.join(args.work, "archive")
    if not all(os.path.isdir(s) for s in sources):
        for seed, source in enumerate(sources):
            make_tree(source, args.files, seed)

    results = {
        "kestrune (one run, 3 sources)": measure(args.repeat, lambda: fresh(archive),
                                                 [[args.driver, "--destination", archive, *sources]]),
        "rsync (3 sources in a row)": measure(args.repeat, lambda: fresh(archive),
                                              [[RSYNC, "-rt", "--modify-window=2", s, archive + "/"]
                                               for s in sources]),
    }
    rsync = results["rsync (3 sources in a row)"]
    print("## one run over 3 sources of %d files each" % args.files)
    print("%-32s %9s %9s %9s %10s" % ("tool", "wall s", "cpu s", "peak MB", "vs rsync"))
    for name, (wall, user, system, peak) in results.items():
        print("%-32s %9.3f %9.3f %9.1f %9.2fx" % (name, wall, user + system, peak, wall / rsync[0]))
    if not args.keep:
        shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
