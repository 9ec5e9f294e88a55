# The commit is read once, at configure time; a tree without git reports "?".
find_package(Git QUIET)
set(KESTRUNE_GIT_COMMIT "?")
if(GIT_FOUND)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" rev-parse --short=10 HEAD
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    OUTPUT_VARIABLE _commit
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND _commit)
    set(KESTRUNE_GIT_COMMIT "${_commit}")
  endif()
endif()

if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(KESTRUNE_DEBUG_BUILD 1)
else()
  set(KESTRUNE_DEBUG_BUILD 0)
endif()

configure_file("${CMAKE_SOURCE_DIR}/cmake/BuildInfo.h.in" "${CMAKE_BINARY_DIR}/generated/BuildInfo.h" @ONLY)
add_library(BuildInfo INTERFACE)
target_include_directories(BuildInfo INTERFACE "${CMAKE_BINARY_DIR}/generated")
