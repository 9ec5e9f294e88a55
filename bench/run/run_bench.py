#!/usr/bin/env python3
"""One backup run over three local sources, side by side with rsync over the same sources one after
another.

    bench/run/run_bench.py <path of kestrune-run-bench> [--work DIR] [--files N] [--repeat N] [--keep]

Each of the three sources holds N small files (1-16 KB, default 20,000) in folders of 100, two levels
deep, all 40 days old. Kestrune runs them as Backup Now does (the application model, at most three
sources at once, each through the copy engine); rsync -rt --modify-window=2 copies them into the same
kind of empty archive one after another. Dirty pages are flushed with sync before and after each timed
run (untimed). Prints the median of the runs: wall time, CPU (user + system) and peak memory, and the
median over the rounds of Kestrune's time divided by rsync's in the same round. The two take turns
run by run (A B, B A, ...), so a machine whose speed drifts slows them alike.
"""

import argparse
import os
import shutil
import sys

sys.dont_write_bytecode = True  # run from the source tree: leave no cache folder in it
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from benchlib import RSYNC, flush, fresh, make_tree, timed  # noqa: E402


def measure(repeat, prepare, tools):
    """tools: name -> list of commands run one after another. The tools take turns run by run
    (A B, B A, A B, ...), so a machine whose speed drifts slows them alike. Returns name -> the median
    run (figures summed over the tool's list) and the median over the rounds of each tool's wall time
    divided by the first tool's in the same round."""
    names = list(tools)
    runs = {name: [] for name in names}
    for round_ in range(repeat):
        for name in names[round_ % len(names):] + names[:round_ % len(names)]:
            prepare()
            flush()
            total = [0.0, 0.0, 0.0, 0.0]
            for argv in tools[name]:
                wall, user, system, peak = timed(argv, "run")
                total = [total[0] + wall, total[1] + user, total[2] + system, max(total[3], peak)]
            flush()
            runs[name].append(total)
    result = {}
    for name in names:
        ordered = sorted(runs[name], key=lambda r: r[0])
        ratios = sorted(run[0] / first[0] for run, first in zip(runs[name], runs[names[-1]]))
        result[name] = (ordered[len(ordered) // 2], ratios[len(ratios) // 2])
    return result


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

    rsync_name = "rsync (3 sources in a row)"
    results = measure(args.repeat, lambda: fresh(archive), {
        "kestrune (one run, 3 sources)": [[args.driver, "--destination", archive, *sources]],
        rsync_name: [[RSYNC, "-rt", "--modify-window=2", s, archive + "/"] for s in sources],
    })
    print("## one run over 3 sources of %d files each, %d rounds" % (args.files, args.repeat))
    print("%-32s %9s %9s %9s %10s" % ("tool", "wall s", "cpu s", "peak MB", "vs rsync"))
    for name, ((wall, user, system, peak), ratio) in results.items():
        print("%-32s %9.3f %9.3f %9.1f %9.2fx" % (name, wall, user + system, peak, ratio))
    if not args.keep:
        shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
