# kestrune_unity_library(<target>)
# Every library of ours compiles its files in batches: they share their Qt and standard headers, and
# parsing those once per batch instead of once per file is most of a clean build's time. The batch
# size trades that saving against parallel jobs on a two-core runner and against what one edit
# recompiles. Each file still compiles on its own (a source can opt out with
# SKIP_UNITY_BUILD_INCLUSION), so file-local names must stay distinct within a library.
set(KESTRUNE_UNITY_BATCH_SIZE 16 CACHE STRING "Files compiled together per batch in the libraries")

function(kestrune_unity_library target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTRUNE_UNITY_BATCH_SIZE})
  # GCC takes a member whose type sits in an included file's anonymous namespace for a linkage fault.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
