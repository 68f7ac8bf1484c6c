# Read by ctest as it reads the tests, once per run (ka7_suite_include.cmake,
# or a test's own tree), after every test it frames: gives the run a folder
# and a shared-object prefix of its own, and every test of the run both, with
# the run's fixtures.
# In: ka7_suite_script (suite_folder.sh), ka7_plain_tests (the tests added
# with add_test), and ka7_suite_tag where the names must begin with more
# than "k7t" (a test's own tree).
if("$ENV{TMPDIR}" MATCHES "^/")
  set(ka7_tmp_root "$ENV{TMPDIR}")
else()
  set(ka7_tmp_root "/tmp")
endif()
string(REGEX REPLACE "(.)/+$" "\\1" ka7_tmp_root "${ka7_tmp_root}")
# The tests' sockets lie in folders below the run's, within the 107
# characters a socket's path may have: after the temporary folder, the run's
# folder (12), a program's home (11, "/k7h-XXXXXX"), its runtime folder
# ("/run/ka7-ipc/", 13), the run's prefix (12), a test's tag, a process id
# (up to 7 digits) and "_", and the program's window socket (17): 73 and the
# tag, which leaves the temporary folder 14 and a tag 20. A run as root also
# needs a folder other users can pass through. Where TMPDIR is not such a
# folder the run's goes in /tmp, and a line says so; where neither is, the
# line says what the tests need, and nothing runs.
if(NOT DEFINED ka7_suite_root_limit)
  set(ka7_suite_root_limit 14)
endif()
execute_process(COMMAND bash "${ka7_suite_script}" root "${ka7_tmp_root}" "${ka7_suite_root_limit}"
                RESULT_VARIABLE ka7_root_fits OUTPUT_VARIABLE ka7_tmp_root OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_VARIABLE ka7_root_said ERROR_STRIP_TRAILING_WHITESPACE)
if(ka7_root_said)
  message(NOTICE "${ka7_root_said}")
endif()
if(NOT ka7_root_fits EQUAL 0)
  message(FATAL_ERROR "No test runs: see the line above.")
endif()
# "k7t" and eight hex digits, the rest chosen at random from the system's
# random source: runs started at the same moment differ. No longer: the
# names of sockets under the run's folder have little room.
if(NOT DEFINED ka7_suite_tag)
  set(ka7_suite_tag k7t)
endif()
string(LENGTH "${ka7_suite_tag}" ka7_tag_length)
math(EXPR ka7_id_length "11 - ${ka7_tag_length}")
string(RANDOM LENGTH ${ka7_id_length} ALPHABET 0123456789abcdef ka7_run_id)
set(ka7_run_name "${ka7_suite_tag}${ka7_run_id}")
# A keeper holds the run's mark while ctest lives, and removes the run's folder
# and objects once it has ended, also when it was stopped before its check;
# it is in place before the first test starts.
execute_process(COMMAND bash "${ka7_suite_script}" keep "${ka7_tmp_root}" "${ka7_run_name}"
                RESULT_VARIABLE ka7_kept OUTPUT_QUIET ERROR_VARIABLE ka7_keep_error)
if(NOT ka7_kept EQUAL 0 OR NOT EXISTS "${ka7_tmp_root}/${ka7_run_name}.run")
  message(WARNING "The test run has no keeper (${ka7_keep_error}): a run stopped before its check leaves "
                  "its processes, ${ka7_tmp_root}/${ka7_run_name} and the shared objects ${ka7_run_name}_* "
                  "until the next run starts")
endif()
set(ka7_env "TMPDIR=${ka7_tmp_root}/${ka7_run_name}" "KA7_TEST_RUN_PREFIX=${ka7_run_name}_")
# The fixtures are added here: ctest reads this before the tests of its own
# folder, and they take the run's names as the tests do. Each may end the
# processes of runs that ended (up to 20 s a run) on a loaded machine.
add_test(ka7_suite_start bash "${ka7_suite_script}" start)
add_test(ka7_suite_leftovers bash "${ka7_suite_script}" leftovers)
set_tests_properties(ka7_suite_start PROPERTIES FIXTURES_SETUP ka7_suite TIMEOUT 240 ENVIRONMENT "${ka7_env}")
set_tests_properties(ka7_suite_leftovers PROPERTIES FIXTURES_CLEANUP ka7_suite TIMEOUT 240 ENVIRONMENT "${ka7_env}")
get_property(ka7_found_tests GLOBAL PROPERTY KA7_SUITE_FOUND_TESTS)
# A test that names a prefix of its own gets it behind the run's; one that
# names none gets the run's.
foreach(ka7_tests IN ITEMS ka7_found_tests ka7_plain_tests)
  if(${ka7_tests})
    set_tests_properties(${${ka7_tests}} PROPERTIES ENVIRONMENT "${ka7_env}" FIXTURES_REQUIRED ka7_suite
                         ENVIRONMENT_MODIFICATION "KA7_IPC_PREFIX=string_prepend:${ka7_run_name}_")
  endif()
endforeach()
