#!/usr/bin/env bash
# Builds the fuzz targets (clang and libFuzzer, with AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-sanitize/, the sanitizer suite's build, and runs each one for a fixed time, as many side by
# side as there are cores.
#   scripts/fuzz.sh                           every target, 30 seconds each
#   scripts/fuzz.sh --seconds 3600 SiteJson   one target, for an hour
# A target starts from its seed corpus (tests/fuzz/<Name>/corpus/), which is only read. What it finds
# goes to a scratch corpus outside the checkout, kept between runs: $KESTRUNE_FUZZ_DIR/<Name>/, by
# default ${TMPDIR:-/tmp}/kestrune-fuzz/<Name>/. A crash, a hang (10 s on one input), a leak or a broken
# property fails the script, which names the file that holds the input.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    sed -n '2,9s/^# \{0,1\}//p' "$0"
}

seconds=30
only=""
while [[ $# -gt 0 ]]; do
    case "$1" in
    --seconds)
        [[ $# -ge 2 ]] || { usage >&2; exit 2; }
        seconds="$2"
        shift 2
        ;;
    --seconds=*)
        seconds="${1#--seconds=}"
        shift
        ;;
    -h | --help)
        usage
        exit 0
        ;;
    -*)
        usage >&2
        exit 2
        ;;
    *)
        only="$1"
        shift
        ;;
    esac
done
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz.sh: --seconds wants a whole number of seconds, not \"$seconds\"" >&2
    exit 2
fi

targets=()
for list in "$root"/tests/fuzz/*/CMakeLists.txt; do
    [[ -f "$list" ]] && targets+=("$(basename "$(dirname "$list")")")
done
if [[ -n "$only" ]]; then
    if [[ ! -f "$root/tests/fuzz/$only/CMakeLists.txt" ]]; then
        echo "fuzz.sh: no fuzz target \"$only\"; there are: ${targets[*]}" >&2
        exit 2
    fi
    targets=("$only")
fi

"$root/scripts/install-deps.sh" --tests

source "$root/scripts/sanitize-build.sh"
configure_sanitize_build "$root"
build="$sanitize_build"
cmake --build "$build" --target fuzzers --parallel "$(nproc)"

scratch="${KESTRUNE_FUZZ_DIR:-${TMPDIR:-/tmp}/kestrune-fuzz}"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Reports name source lines only with the symbolizer of the compiler's own version.
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-16

run_target() {
    local name="$1" work="$scratch/$1"
    mkdir -p "$work/corpus" "$work/crashes"
    local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$work/crashes/")
    [[ -f "$root/tests/fuzz/$name/fuzz.dict" ]] && options+=(-dict="$root/tests/fuzz/$name/fuzz.dict")
    # New inputs go to the first corpus folder only; the seeds are read from the second.
    if "$build/fuzz/$name" "${options[@]}" "$work/corpus" "$root/tests/fuzz/$name/corpus" \
        >"$work/last-run.log" 2>&1; then
        echo ok >"$work/last-run.result"
    else
        echo failed >"$work/last-run.result"
    fi
}

# Each target is one process on one core; the time limit holds for each, so running them side by side
# gives every target its full time and the whole run takes a fraction of it.
jobs=$(nproc)
echo "== ${#targets[@]} targets, ${seconds} s each, $jobs at once"
for name in "${targets[@]}"; do
    rm -f "$scratch/$name/last-run.result"
    while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do
        wait -n || true
    done
    run_target "$name" &
done
wait

failed=()
for name in "${targets[@]}"; do
    work="$scratch/$name"
    log="$work/last-run.log"
    echo "== $name"
    if [[ "$(cat "$work/last-run.result" 2>/dev/null)" == ok ]]; then
        grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$log" | sed 's/^stat::/   /' || true
    else
        failed+=("$name")
        tail -n 80 "$log"
        input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
        echo "FAILED: $name. The input is in ${input:-(no file written; see the log)}; the whole log is $log."
        echo "Replay it with: $build/fuzz/$name ${input:-<input>}"
    fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "Fuzzing failed: ${failed[*]}"
    exit 1
fi
echo "Fuzzing passed: ${targets[*]}"
