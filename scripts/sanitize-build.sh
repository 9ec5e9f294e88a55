# Sourced by test.sh and fuzz.sh: the one build with the sanitizers, shared by the sanitizer suite and
# the fuzz targets (cmake/KestruneFuzz.cmake adds the sanitizer and coverage flags to every library).
# clang 16: the first on Debian 12 whose libFuzzer builds with the C++20 library's source locations.
configure_sanitize_build() {
    local root="$1"
    sanitize_build="$root/build-sanitize"
    # -O1 and line tables only: the build takes half the time and the reports still name every line.
    cmake -S "$root" -B "$sanitize_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_BUILD_FUZZ=ON -DKESTRUNE_WERROR=ON >/dev/null
}
