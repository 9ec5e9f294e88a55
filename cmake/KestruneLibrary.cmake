# kestrune_unity_library(<target> [APART <file names...>] [APART_FOLDERS <folders...>])
# Every library of ours compiles its files in batches: they share their Qt and standard headers, and
# parsing those once per batch instead of once per file is most of a clean build's time. The batch
# size trades that saving against parallel jobs on a two-core runner and against what one edit
# recompiles. Each file still compiles on its own (a source can opt out with
# SKIP_UNITY_BUILD_INCLUSION), so file-local names must stay distinct within a library.
#
# A batch is one object in the static library, and a program that uses one function of it links the
# whole batch, with every shared library the batch's other files call. So batches never mix folders
# (a folder is one subsystem: a copy does not link the station network's), and the files named after
# APART (by file name), which call system libraries most programs do not need (Avahi, libsecret,
# libplist, image codecs), compile alone, as do the files of the APART_FOLDERS, of which nearly every
# program uses a few (the settings, the folder monitor). A program then maps only the shared libraries
# of what it uses: the copy benchmark, which mapped 69 of them with mixed batches, maps 27.
set(KESTRUNE_UNITY_BATCH_SIZE 16 CACHE STRING "Files compiled together per batch in the libraries")

function(kestrune_unity_library target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes a member whose type sits in an included file's anonymous namespace for a linkage fault.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  # Sources added later in the same folder (target_sources) are batched too. A deferred call reads
  # variables when it runs, so the arguments are written into it now.
  string(JOIN " " apart ${ARGN})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kestrune_unity_batches ${target} ${apart})")
endfunction()

function(kestrune_unity_batches target)
  cmake_parse_arguments(ARG "" "" "APART;APART_FOLDERS" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(name "${source}" NAME)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    get_source_file_property(skip "${path}" SKIP_UNITY_BUILD_INCLUSION)
    if(name IN_LIST ARG_APART OR skip OR NOT path MATCHES "^${source_dir}/")
      continue()
    endif()
    get_filename_component(folder "${path}" DIRECTORY)
    file(RELATIVE_PATH folder "${source_dir}" "${folder}")
    if(folder IN_LIST ARG_APART_FOLDERS)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "f_${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${KESTRUNE_UNITY_BATCH_SIZE}")
    math(EXPR count_${key} "${count_${key}} + 1")
    # A source without a group compiles alone.
    set_source_files_properties("${path}" PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
endfunction()
