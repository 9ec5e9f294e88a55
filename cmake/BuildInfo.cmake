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

# The compiler and the Qt release the build used, as the launch banner names them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(KESTRUNE_COMPILER "GCC ${CMAKE_CXX_COMPILER_VERSION}")
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(KESTRUNE_COMPILER "Clang ${CMAKE_CXX_COMPILER_VERSION}")
elseif(CMAKE_CXX_COMPILER_ID)
  set(KESTRUNE_COMPILER "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
else()
  set(KESTRUNE_COMPILER "?")
endif()
if(Qt6_VERSION)
  set(KESTRUNE_QT_VERSION "${Qt6_VERSION}")
else()
  set(KESTRUNE_QT_VERSION "?")
endif()

configure_file("${CMAKE_SOURCE_DIR}/cmake/BuildInfo.h.in" "${CMAKE_BINARY_DIR}/generated/BuildInfo.h" @ONLY)
add_library(BuildInfo INTERFACE)
target_include_directories(BuildInfo INTERFACE "${CMAKE_BINARY_DIR}/generated")
