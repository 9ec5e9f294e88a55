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
import random
import shutil
import subprocess
import sys
import time

RSYNC = "/usr/bin/rsync"
SYNC = "/usr/bin/sync"
TIME = "/usr/bin/time"
OLD = time.time() - 40 * 86400  # every generated file is 40 days old


def make_tree(root, count, seed, min_size=1024, max_size=16384, per_folder=100):
    """count files in folders of per_folder files, two levels deep, sizes between min and max."""
    rng = random.Random(seed)
    block = os.urandom(max_size)
    made = 0
    folder_index = 0
    while made < count:
        folder = os.path.join(root, "y%02d" % (folder_index // 20), "m%02d" % (folder_index % 20))
        os.makedirs(folder, exist_ok=True)
        for _ in range(min(per_folder, count - made)):
            path = os.path.join(folder, "IMG_%06d.jpg" % made)
            size = rng.randint(min_size, max_size)
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.write(fd, block[:size])
            os.close(fd)
            os.utime(path, (OLD, OLD))
            made += 1
        folder_index += 1


def timed(argv):
    """Runs argv under /usr/bin/time; returns (wall s, user s, sys s, peak MiB of the program itself)."""
    report = os.path.join(os.environ.get("TMPDIR", "/tmp"), "kestrune-run-bench-time.txt")
    proc = subprocess.run([TIME, "-f", "%e %U %S %M", "-o", report, *argv],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(argv), proc.stderr.decode(errors="replace")))
    with open(report) as f:
        wall, user, system, peak_kb = f.read().split()[-4:]
    os.unlink(report)
    return float(wall), float(user), float(system), int(peak_kb) / 1024.0


def flush():
    subprocess.run([SYNC], check=True)


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def measure(repeat, prepare, argvs):
    """The median run of a list of commands run one after another; figures summed over the list."""
    runs = []
    for _ in range(repeat):
        prepare()
        flush()
        total = [0.0, 0.0, 0.0, 0.0]
        for argv in argvs:
            wall, user, system, peak = timed(argv)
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
