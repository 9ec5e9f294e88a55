#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
#   scripts/test.sh              the normal build, in build/
#   scripts/test.sh --sanitize   a build with AddressSanitizer (leak checking on) and
#                                UndefinedBehaviorSanitizer, in build-sanitize/ (the fuzz targets' build
#                                too); any finding fails the test that made it
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests

if [[ "${1:-}" != "--sanitize" ]]; then
    # No debug information in the test build: it costs about a fifth of the compile time, and a failing test
    # names its own line. The sanitizer build keeps line tables for its reports.
    "$root/scripts/build.sh" -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
    cd "$root/build"
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600
    exit 0
fi

# The sanitizer suite and the fuzz targets share one build: the libraries are the same (clang 16 with
# AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzer's coverage hooks); only the fuzz targets
# link libFuzzer's main. scripts/fuzz.sh then has nothing left to compile.
source "$root/scripts/sanitize-build.sh"
configure_sanitize_build "$root"
cmake --build "$sanitize_build" --parallel "$(nproc)"
build="$sanitize_build"

# Leaks that belong to the system's libraries, not to Kestrune, are listed with their reasons.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Reports name source lines only with the symbolizer of the compiler's own version.
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-16
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
