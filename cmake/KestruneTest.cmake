# kestrune_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Every test binary gets the shared test main, which gives the process a private HOME
# and a QApplication on the offscreen platform.
function(kestrune_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE TestSupport ${ARG_LIBS})
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
