# What keeps a clean build of the test configuration short on a small machine.

# lld links the sanitizer-instrumented programs, each a few hundred megabytes with its debug information, in a
# fraction of the time of the default linker (scripts/setup installs it).
find_program(VESK_LLD ld.lld)
if(VESK_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Unity builds compile a target's sources in batches, one translation unit per batch, so that the headers and the
# inline code they instantiate are compiled once per batch rather than once per file. The test preset turns them on
# for the static libraries (vesk_target_defaults calls vesk_unity_by_folder) and the test folders (below).
# Functions and constants in unnamed namespaces share a batch with those of other files, and so do file-wide
# using-directives: give helpers names that say what they do rather than generic ones (now, seconds, at,
# writeFile), or share one definition in a header, or the unity build fails to compile.
option(VESK_UNITY_BUILD "Compile the libraries and the test folders in unity batches" OFF)
set(VESK_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")

# A library's batches are cut from one folder at a time (Index, Vault, Model/Session, ...), in name order, so that
# a file added to one folder moves only that folder's batches, and helpers meet only those of their neighbours.
function(vesk_unity_by_folder target)
  if(NOT VESK_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(SORT sources)
  foreach(source IN LISTS sources)
    get_filename_component(folder ${source} ABSOLUTE)
    get_filename_component(folder ${folder} DIRECTORY)
    file(RELATIVE_PATH folder ${CMAKE_CURRENT_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${target}_${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${VESK_UNITY_BATCH_SIZE}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# The test folders' programs in unity batches too. A fixture in an unnamed namespace is the base of the
# classes TEST_F makes; inside a batch its file counts as an included one, so GCC's warning about types of unnamed
# namespaces in headers would fire for every such fixture: it is turned off for these targets.
function(vesk_unity_tests target)
  if(VESK_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VESK_UNITY_BATCH_SIZE})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()
