# libFuzzer targets, built with clang in a CMake project of their own (the
# main build may use another compiler) and run as bounded tests.
#
#   ka7_add_fuzz_project(NAME <name> SOURCE_DIR <dir> TARGETS <t1> [<t2> ...]
#                        [DEPENDS <target> ...] [ARGS <libFuzzer option> ...])
#
# The project in SOURCE_DIR builds one executable per target name. Each runs
# as the test <name>_<target>, by default with -runs=2000000, for at most
# KA7_FUZZ_SECONDS (-max_total_time). The option KA7_FUZZ (on when clang links
# a probe with -fsanitize=fuzzer,address,undefined) turns all of it off.
include_guard(GLOBAL)

find_program(KA7_CLANGXX NAMES clang++ clang++-14)

if(NOT DEFINED KA7_FUZZ_PROBE_OK)
  set(probe_ok OFF)
  if(KA7_CLANGXX)
    set(probe ${CMAKE_BINARY_DIR}/ka7_fuzz_probe.cpp)
    file(WRITE ${probe} "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n")
    execute_process(COMMAND ${KA7_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe} -o ${probe}.out
                    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
    if(probe_result EQUAL 0)
      set(probe_ok ON)
    endif()
  endif()
  set(KA7_FUZZ_PROBE_OK ${probe_ok} CACHE INTERNAL "clang links libFuzzer with the sanitizers")
endif()

option(KA7_FUZZ "Build and run the libFuzzer targets (needs clang with libFuzzer)" ${KA7_FUZZ_PROBE_OK})
# Short in the suite, where each run mostly replays the seeds and guards
# against a reader breaking again; a long search is run by hand
# (-DKA7_FUZZ_SECONDS=600 or the executable with its own options).
set(KA7_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzz target runs as a test")

function(ka7_add_fuzz_project)
  cmake_parse_arguments(ARG "" "NAME;SOURCE_DIR" "TARGETS;DEPENDS;ARGS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_SOURCE_DIR OR NOT ARG_TARGETS)
    message(FATAL_ERROR "ka7_add_fuzz_project needs NAME, SOURCE_DIR and TARGETS")
  endif()
  if(NOT KA7_FUZZ OR NOT KA7_BUILD_TESTS OR NOT KA7_CLANGXX)
    return()
  endif()
  if(NOT ARG_ARGS)
    set(ARG_ARGS -runs=2000000)
  endif()
  list(APPEND ARG_ARGS -max_total_time=${KA7_FUZZ_SECONDS})

  include(ExternalProject)
  if(NOT KA7_FUZZ_JOBS)
    set(KA7_FUZZ_JOBS 2)
  endif()
  set(project ka7_${ARG_NAME}_fuzz)
  set(binary_dir ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_fuzz)
  set(byproducts)
  foreach(target IN LISTS ARG_TARGETS)
    list(APPEND byproducts ${binary_dir}/${target})
  endforeach()
  ExternalProject_Add(${project}
    SOURCE_DIR ${ARG_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KA7_CLANGXX}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DKA7_SOURCE_ROOT=${PROJECT_SOURCE_DIR}
               -DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH}
    # The inner build does not share the outer one's job count: bounded, so that
    # several fuzz projects building at once do not swamp the machine.
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${KA7_FUZZ_JOBS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${byproducts})
  foreach(dep IN LISTS ARG_DEPENDS)
    add_dependencies(${dep} ${project})
  endforeach()
  foreach(target IN LISTS ARG_TARGETS)
    add_test(NAME ${ARG_NAME}_${target} COMMAND ${binary_dir}/${target} ${ARG_ARGS})
    set_tests_properties(${ARG_NAME}_${target} PROPERTIES TIMEOUT 120)
  endforeach()
endfunction()
