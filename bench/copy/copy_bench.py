#!/usr/bin/env python3
"""The copy engine side by side with rsync and cp on generated data.

    bench/copy/copy_bench.py <path of kestrune-copy-bench> [--baseline <another build of it>]
                             [--work DIR] [--repeat N] [--only SCENARIO,...] [--keep]

Scenarios (each tool gets the same data; dirty pages are flushed with sync between runs, untimed):
  first-copy   20,000 small files in nested folders into an empty archive
  tiny         100,000 files of 0.1-4 KB into an empty archive, against rsync -a and cp -a
  mid          20,000 files of 4-64 KiB into an empty archive, against rsync -a and cp -a
  rerun        100,000 files that are all backed up already (nothing to do)
  large        4 files of 512 MiB into an empty archive
  one-large    1 file of 512 MiB into an empty archive
  delete       20,000 old files, all backed up by an earlier run: the delete rule removes every source file
  delete-copied  the same, the archive copied by cp: no record of the sources, every file compared once
  first-copy-deleting  the first-copy tree with a delete rule that nothing meets yet (each copy hashed and
               recorded) against the same without one

The tools of a scenario take turns run by run (A B C, B C A, ...), so a machine whose speed drifts
slows them alike. For each it prints wall time, CPU (user + system) and peak memory (maximum resident
set) of the median run, and the ratios to rsync and cp. With --baseline the other build runs beside
the engine as "kestrune (baseline)": before and after a change, side by side. The whole run stays
within a few minutes on a local disk.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # run from the source tree: leave no cache folder in it
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from benchlib import CP, OLD, RSYNC, flush, fresh, make_tree, timed  # noqa: E402


def make_large(root, count, size):
    os.makedirs(root, exist_ok=True)
    chunk = os.urandom(1 << 20)
    for i in range(count):
        path = os.path.join(root, "CLIP_%02d.mov" % i)
        with open(path, "wb") as f:
            for _ in range(size >> 20):
                f.write(chunk)
        os.utime(path, (OLD, OLD))


def measure(repeat, prepare, tools):
    """tools: name -> argv. Runs each `repeat` times, taking turns, prepare(name) before each run; returns
    name -> median run."""
    names = list(tools)
    runs = {name: [] for name in names}
    for round_ in range(repeat):
        for name in names[round_ % len(names):] + names[:round_ % len(names)]:
            prepare(name)
            flush()
            runs[name].append(timed(tools[name], "copy"))
            flush()
    result = {}
    for name in names:
        ordered = sorted(runs[name], key=lambda r: r[0])
        result[name] = ordered[len(ordered) // 2]
    return result


def engine(driver, source, destination, extra=()):
    return [driver, "--source", source, "--destination", destination, "--folder-name", "data",
            "--min-age-minutes", "0", "--now", "%.3f" % time.time(), *extra]


def report(title, results, size_bytes=None):
    print("\n## %s" % title)
    print("%-28s %9s %9s %9s %10s %10s %8s" % ("tool", "wall s", "cpu s", "peak MB", "vs rsync", "vs cp",
                                               "MB/s" if size_bytes else ""))
    rsync = results.get("rsync")
    cp = results.get("cp")
    for name, (wall, user, sys_, peak) in results.items():
        vs_rsync = "%.2fx" % (wall / rsync[0]) if rsync else "-"
        vs_cp = "%.2fx" % (wall / cp[0]) if cp else "-"
        rate = "%.0f" % (size_bytes / wall / 1e6) if size_bytes else ""
        print("%-28s %9.3f %9.3f %9.1f %10s %10s %8s" % (name, wall, user + sys_, peak, vs_rsync, vs_cp, rate))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    parser.add_argument("--baseline")
    parser.add_argument("--work", default="/tmp/kestrune-copy-bench")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", default="first-copy,tiny,mid,rerun,large,one-large,delete,delete-copied,"
                                          "first-copy-deleting")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    driver = os.path.abspath(args.driver)
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    only = set(args.only.split(","))
    work = args.work
    fresh(work)
    print("# copy engine benchmark (%s, %d runs each, median shown)" % (time.strftime("%Y-%m-%d %H:%M"), args.repeat))

    def engines(source, destination, extra=()):
        tools = {"kestrune": engine(driver, source, destination, extra)}
        if baseline:
            tools["kestrune (baseline)"] = engine(baseline, source, destination, extra)
        return tools

    try:
        small = os.path.join(work, "small")
        out = os.path.join(work, "out")
        if only & {"first-copy", "delete", "delete-copied", "first-copy-deleting"}:
            make_tree(small, 20000, seed=1)

        if "first-copy" in only:
            tools = engines(small, out)
            tools["rsync"] = [RSYNC, "-rt", "--modify-window=2", small + "/", out + "/data/"]
            tools["cp"] = [CP, "-r", "--preserve=timestamps", small, out + "/data"]
            report("first copy: 20,000 small files (1-16 KB) in 200 folders",
                   measure(args.repeat, lambda _name: fresh(out), tools))

        if "first-copy-deleting" in only:
            # What a delete rule costs the copy itself: every copy's bytes hashed as they are read and
            # recorded with the copy, nothing yet old enough to go.
            tools = {name + " (delete rule)": argv
                     for name, argv in engines(small, out, ("--delete-after-days", "36500")).items()}
            tools.update(engines(small, out))
            report("first copy with a delete rule: 20,000 small files (1-16 KB) in 200 folders",
                   measure(args.repeat, lambda _name: fresh(out), tools))

        for scenario, count, low, high, title in (
                ("tiny", 100000, 100, 4096, "first copy: 100,000 files of 0.1-4 KB in 1,000 folders"),
                ("mid", 20000, 4096, 65536, "first copy: 20,000 files of 4-64 KiB in 200 folders")):
            if scenario not in only:
                continue
            tree = os.path.join(work, scenario)
            make_tree(tree, count, seed=5, min_size=low, max_size=high)
            tools = engines(tree, out)
            # Both with -a, as a user copying a folder by hand would.
            tools["rsync"] = [RSYNC, "-a", tree + "/", out + "/data/"]
            tools["cp"] = [CP, "-a", tree, out + "/data"]
            report(title + " (rsync -a, cp -a)", measure(args.repeat, lambda _name: fresh(out), tools))
            shutil.rmtree(tree)

        if "rerun" in only:
            # Nothing to do over 100,000 files; every tool compares against the same archive.
            many = os.path.join(work, "many")
            make_tree(many, 100000, seed=2, min_size=100, max_size=4096)
            fresh(out)
            timed([CP, "-r", "--preserve=timestamps", many, out + "/data"], "copy")
            tools = engines(many, out)
            tools["rsync"] = [RSYNC, "-rt", "--modify-window=2", many + "/", out + "/data/"]
            tools["cp -u (reference)"] = [CP, "-r", "-u", "--preserve=timestamps", many + "/.", out + "/data"]
            report("re-run, nothing to do: 100,000 files", measure(args.repeat, lambda _name: None, tools))
            shutil.rmtree(many)

        for scenario, count in (("large", 4), ("one-large", 1)):
            if scenario not in only:
                continue
            large = os.path.join(work, scenario)
            size = 512 << 20
            make_large(large, count, size)
            tools = engines(large, out)
            tools["rsync"] = [RSYNC, "-rt", "--modify-window=2", large + "/", out + "/data/"]
            tools["cp"] = [CP, "-r", "--preserve=timestamps", large, out + "/data"]
            report("large files: %d x 512 MiB" % count, measure(args.repeat, lambda _name: fresh(out), tools),
                   size_bytes=count * size)
            shutil.rmtree(large)

        for scenario, title in (("delete", "delete pass: 20,000 old files, all backed up by an earlier run"),
                                ("delete-copied", "delete pass: 20,000 old files, the archive copied by cp "
                                                  "(no record of the sources: every file compared once)")):
            if scenario not in only:
                continue
            # Every file old and already backed up: by an earlier run of the engine (which records what
            # each source was), or by cp.
            source = os.path.join(work, "delete-src")

            def prepare_delete(name, by_cp=scenario == "delete-copied"):
                shutil.rmtree(source, ignore_errors=True)
                subprocess.run([CP, "-r", "--preserve=timestamps", small, source], check=True)
                fresh(out)
                if by_cp:
                    subprocess.run([CP, "-r", "--preserve=timestamps", small, out + "/data"], check=True)
                else:
                    # With a delete rule that nothing meets yet, as a deleting set-up backs up; by the build
                    # that deletes next, so that each reads the records it writes.
                    maker = baseline if "baseline" in name else driver
                    subprocess.run(engine(maker, source, out, ("--delete-after-days", "36500")), check=True,
                                   stdout=subprocess.DEVNULL)

            tools = {name + " (delete, prune)": argv
                     for name, argv in engines(source, out, ("--delete-after-days", "0")).items()}
            tools["rsync --remove-source-files"] = [RSYNC, "-rt", "--modify-window=2", "--remove-source-files",
                                                    source + "/", out + "/data/"]
            # Reading every photo on both sides, as a deletion that holds the archive copy to the photo does.
            tools["rsync --remove-source-files --checksum"] = [RSYNC, "-rt", "--modify-window=2", "--checksum",
                                                               "--remove-source-files", source + "/",
                                                               out + "/data/"]
            report(title, measure(args.repeat, prepare_delete, tools))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
