#!/usr/bin/env bash
# Prints the product's longest functions and files, longest first, and fails when any function is longer
# than 150 lines or any file longer than 700: past that a reader can no longer hold a piece in mind.
#   scripts/longest-code.sh [count]   how many of each to print (10 by default)
# Functions are found by universal-ctags, which gives each definition's first and last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
count="${1:-10}"
folders=(Sources Platform TrevantaKit QuorLog QuorCore QuorUIKit)
ctags -R --languages=C++ --kinds-C++=f --fields=+ne --output-format=json -f - "${folders[@]}" 2>/dev/null |
    python3 -c '
import json, os, sys
count, folders = int(sys.argv[1]), sys.argv[2:]
functions = []
for line in sys.stdin:
    tag = json.loads(line)
    if "end" in tag:
        functions.append((tag["end"] - tag["line"] + 1, "%s:%d %s" % (tag["path"], tag["line"], tag["name"])))
files = []
for folder in folders:
    for here, _, names in os.walk(folder):
        for name in names:
            if name.endswith((".cpp", ".h")):
                path = os.path.join(here, name)
                with open(path, "rb") as f:
                    files.append((f.read().count(b"\n"), path))
faults = 0
for title, rows, limit in (("functions", functions, 150), ("files", files, 700)):
    rows.sort(reverse=True)
    print("longest %s (at most %d lines):" % (title, limit))
    for lines, where in rows[:count]:
        print("  %5d  %s%s" % (lines, where, "  <- too long" if lines > limit else ""))
    over = sum(1 for lines, _ in rows if lines > limit)
    if over:
        print("  %d %s longer than %d lines" % (over, title, limit))
    faults += over
sys.exit(1 if faults else 0)
' "$count" "${folders[@]}"
