# CTest runs each test suite of a test program, or a group of small neighbouring suites, as one process
# (`--gtest_filter=Suite.*`), not each test.
#
# A sanitizer-instrumented test program takes about a second of CPU to start (relocating, registering its globals,
# the leak scan at exit), which one process per test paid some 2,400 times: on a two-core machine that was most of
# the test phase. The suites are listed after each build of the program, like gtest_discover_tests does for tests;
# a suite's cost is its number of tests times COST, so that CTest starts the long ones first.
#
#   vesk_test_suites(target [TIMEOUT least-seconds] [COST per-test] [ENVIRONMENT var=value ...])
set(VESK_TEST_SUITES_LISTER ${CMAKE_CURRENT_LIST_DIR}/VeskTestSuitesList.cmake)

function(vesk_test_suites target)
  cmake_parse_arguments(arg "" "TIMEOUT;COST" "ENVIRONMENT" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  if(NOT arg_COST)
    set(arg_COST 1)
  endif()
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  string(REPLACE ";" "|" environment "${arg_ENVIRONMENT}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "program=$<TARGET_FILE:${target}>" -D "listed=${listed}"
            -D "timeout=${arg_TIMEOUT}" -D "cost=${arg_COST}" -D "environment=${environment}"
            -P ${VESK_TEST_SUITES_LISTER}
    BYPRODUCTS ${listed}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(WRITE ${include_file}
       "if(EXISTS \"${listed}\")\n"
       "  include(\"${listed}\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Test programs are linked as fixed-address executables: a position-independent one of this size has some 1.5
# million relative relocations to apply at every start, about 40 % of a suite's start-up under the sanitizers.
# The objects stay position-independent (Qt requires it of code that uses it); only the link differs.
function(vesk_test_program target)
  target_link_options(${target} PRIVATE -no-pie)
endfunction()
