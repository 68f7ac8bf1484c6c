# libFuzzer targets, built with clang in one CMake project of their own (fuzz/;
# the main build may use another compiler) and run as bounded tests.
#
#   ka7_add_fuzz_project(NAME <name> SOURCE_DIR <dir> TARGETS <t1> [<t2> ...]
#                        [ARGS <libFuzzer option> ...])
#
# SOURCE_DIR (a folder's fuzz/) adds one executable per target name to that
# project, linking the layers' libraries it compiles once for every folder.
# Each runs as the test <name>_<target>, by default with -runs=2000000, for at
# most KA7_FUZZ_SECONDS (-max_total_time; a longer search drops the run count).
# The option KA7_FUZZ (on when clang links a probe with
# -fsanitize=fuzzer,address,undefined) turns all of it off.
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
set(KA7_FUZZ_SHORT_SECONDS 5)
set(KA7_FUZZ_SECONDS ${KA7_FUZZ_SHORT_SECONDS} CACHE STRING "Seconds each fuzz target runs as a test")

# The fuzz build runs its own ninja: as many jobs as the outer build may run,
# and only once everything else the outer build makes is built, so that the
# two never share the processors.
if(NOT DEFINED KA7_FUZZ_JOBS)
  execute_process(COMMAND nproc OUTPUT_VARIABLE jobs OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE nproc_result)
  if(NOT nproc_result EQUAL 0 OR NOT jobs MATCHES "^[1-9][0-9]*$")
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  set(KA7_FUZZ_JOBS ${jobs} CACHE STRING "Jobs of the fuzz targets' build (processors by default)")
endif()

function(ka7_add_fuzz_project)
  cmake_parse_arguments(ARG "" "NAME;SOURCE_DIR" "TARGETS;ARGS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_SOURCE_DIR OR NOT ARG_TARGETS)
    message(FATAL_ERROR "ka7_add_fuzz_project needs NAME, SOURCE_DIR and TARGETS")
  endif()
  if(NOT KA7_FUZZ OR NOT KA7_BUILD_TESTS OR NOT KA7_CLANGXX)
    return()
  endif()
  if(NOT ARG_ARGS)
    set(ARG_ARGS -runs=2000000)
  endif()
  # The run counts bound only the suite's short runs: a long search takes its whole time.
  if(KA7_FUZZ_SECONDS GREATER KA7_FUZZ_SHORT_SECONDS)
    list(FILTER ARG_ARGS EXCLUDE REGEX "^-runs=")
  endif()
  list(APPEND ARG_ARGS -max_total_time=${KA7_FUZZ_SECONDS})
  # Room for the seeds, the start and the final report beyond the search itself.
  math(EXPR timeout "${KA7_FUZZ_SECONDS} + 115")

  set(binary_dir ${CMAKE_BINARY_DIR}/fuzz/${ARG_NAME})
  foreach(target IN LISTS ARG_TARGETS)
    set_property(GLOBAL APPEND PROPERTY KA7_FUZZ_BYPRODUCTS ${binary_dir}/${target})
    add_test(NAME ${ARG_NAME}_${target} COMMAND ${binary_dir}/${target} ${ARG_ARGS})
    set_tests_properties(${ARG_NAME}_${target} PROPERTIES TIMEOUT ${timeout})
  endforeach()
  get_filename_component(source_dir ${ARG_SOURCE_DIR} ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY KA7_FUZZ_GROUPS "${ARG_NAME}=${source_dir}")
endfunction()

# The executables and shared libraries the outer build makes by default, in
# <dir> and below.
function(_ka7_fuzz_default_targets dir out)
  set(found)
  get_property(excluded DIRECTORY ${dir} PROPERTY EXCLUDE_FROM_ALL)
  if(NOT excluded)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(target_excluded ${target} EXCLUDE_FROM_ALL)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT target_excluded)
        list(APPEND found ${target})
      endif()
    endforeach()
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _ka7_fuzz_default_targets(${subdir} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# At the end of the configure: the one project of every folder's targets.
function(_ka7_fuzz_add_build)
  get_property(groups GLOBAL PROPERTY KA7_FUZZ_GROUPS)
  if(NOT groups)
    return()
  endif()
  get_property(byproducts GLOBAL PROPERTY KA7_FUZZ_BYPRODUCTS)
  set(binary_dir ${CMAKE_BINARY_DIR}/fuzz)
  # The configure is a target of its own, free to run beside the outer build.
  include(ExternalProject)
  ExternalProject_Add(ka7_fuzz_configure
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/fuzz
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KA7_CLANGXX}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH}
               -DKA7_VERSION=${PROJECT_VERSION}
               -DKA7_TELI_SDK_PATH=${KA7_TELI_SDK_PATH}
               -DKA7_WERROR=${KA7_WERROR}
    CMAKE_CACHE_ARGS -DKA7_FUZZ_GROUPS:STRING=${groups}
    BUILD_COMMAND ""
    INSTALL_COMMAND "")
  # The build waits for everything else the outer build makes by default.
  add_custom_target(ka7_fuzz ALL
    COMMAND ${CMAKE_COMMAND} --build ${binary_dir} --parallel ${KA7_FUZZ_JOBS}
    BYPRODUCTS ${byproducts}
    COMMENT "Building the fuzz targets (${KA7_FUZZ_JOBS} jobs)"
    VERBATIM)
  _ka7_fuzz_default_targets(${PROJECT_SOURCE_DIR} others)
  add_dependencies(ka7_fuzz ka7_fuzz_configure ${others})
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _ka7_fuzz_add_build)
