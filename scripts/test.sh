#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
#   scripts/test.sh              the normal build, in build/
#   scripts/test.sh --sanitize   a build with AddressSanitizer (leak checking on) and
#                                UndefinedBehaviorSanitizer, in build-sanitize/; any finding fails the test
#                                that made it
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests

if [[ "${1:-}" != "--sanitize" ]]; then
    "$root/scripts/build.sh" -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_WERROR=ON
    cd "$root/build"
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600
    exit 0
fi

build="$root/build-sanitize"
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# -O1 and line tables only: the build takes half the time and the reports still name every line.
# The sanitizers' checks make GCC guess "may be used uninitialized" inside Qt's containers; the normal
# build keeps that warning.
cmake -S "$root" -B "$build" -G Ninja -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS="$sanitizers -Wno-maybe-uninitialized" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# Leaks that belong to the system's libraries, not to Kestrune, are listed with their reasons.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
