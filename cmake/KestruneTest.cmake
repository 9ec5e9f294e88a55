# Test code runs for moments and only its checks matter: unoptimised it compiles in about half the
# time. The code under test keeps the build's own level (libraries are separate targets).
function(kestrune_unoptimised_test_code target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# kestrune_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Every test binary gets the shared test main, which gives the process a private HOME
# and a QApplication on the offscreen platform.
function(kestrune_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE TestSupport ${ARG_LIBS})
  # A test binary's files share their headers and most of their template code: compiled together, up
  # to 16 at a time, they take a fraction of the time. Each file still compiles on its own.
  # GCC takes a fixture in an included file's anonymous namespace for a linkage fault.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  kestrune_unoptimised_test_code(${name})
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
