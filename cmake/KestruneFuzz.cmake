# Fuzz targets, built with clang and libFuzzer in the sanitizer build (scripts/sanitize-build.sh makes
# build-sanitize/). Included before the modules, so every library is compiled for the fuzzer's
# coverage and with AddressSanitizer and UndefinedBehaviorSanitizer; only the targets link the
# fuzzer's own main.
#
# kestrune_add_fuzzer(<Name> SOURCES <files...> LIBS <targets...>)
#   One target per folder tests/fuzz/<Name>/, beside its seed corpus in corpus/. The executable
#   lands in <build>/fuzz/<Name>; the target "fuzzers" builds them all.
if(NOT KESTRUNE_BUILD_FUZZ)
  return()
endif()

# clang 16: the first on Debian 12 whose libFuzzer builds with the C++20 library's source locations.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "KESTRUNE_BUILD_FUZZ needs clang 16 or later with libFuzzer: configure a separate "
                      "build with -DCMAKE_CXX_COMPILER=clang++-16 (scripts/fuzz.sh does)")
endif()

set(KESTRUNE_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
add_compile_options(-fsanitize=fuzzer-no-link ${KESTRUNE_FUZZ_SANITIZERS} -fno-omit-frame-pointer)
add_link_options(${KESTRUNE_FUZZ_SANITIZERS})

add_custom_target(fuzzers)

function(kestrune_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # FuzzCheck.h: the input as bytes and properties that must hold.
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/fuzz")
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  add_dependencies(fuzzers ${name})
endfunction()
