"""What the benchmark scripts share: the tools they time, generated source trees and the timing of one
whole process under /usr/bin/time, bracketed by sync."""

import os
import random
import shutil
import subprocess
import sys
import time

RSYNC = "/usr/bin/rsync"
CP = "/usr/bin/cp"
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


def timed(argv, bench):
    """Runs argv under /usr/bin/time; returns (wall s, user s, sys s, peak MiB of the program itself).
    bench names the script, so that two benchmarks run at once keep their time reports apart."""
    report = os.path.join(os.environ.get("TMPDIR", "/tmp"), "kestrune-%s-bench-time.txt" % bench)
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
