# Read by ctest in place of GoogleTest's own include of the tests it found in
# a test program (KA7_GTEST_TESTS_FILE, KA7_GTEST_TARGET, KA7_GTEST_STATUS_FILE
# set by the caller). GoogleTest marks every test to be taken for skipped when
# its skip mark stands anywhere in the output, and a failing test that quotes a
# child run's output then passed as skipped; the mark is dropped here, and the
# test programs end a run whose every test skipped with status 77 instead
# (Ka7GTestStatus), which each test takes for its skip.
if(EXISTS "${KA7_GTEST_TESTS_FILE}")
  file(READ "${KA7_GTEST_TESTS_FILE}" ka7_gtest_tests)
  string(REPLACE [===[ SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]]===] "" ka7_gtest_tests "${ka7_gtest_tests}")
  file(WRITE "${KA7_GTEST_STATUS_FILE}" "${ka7_gtest_tests}")
  include("${KA7_GTEST_STATUS_FILE}")
  # For the run's folder and fixture (tests/suite/CMakeLists.txt).
  set_property(GLOBAL APPEND PROPERTY KA7_SUITE_FOUND_TESTS ${${KA7_GTEST_TARGET}_TESTS})
else()
  add_test(${KA7_GTEST_TARGET}_NOT_BUILT ${KA7_GTEST_TARGET}_NOT_BUILT)
  set_property(GLOBAL APPEND PROPERTY KA7_SUITE_FOUND_TESTS ${KA7_GTEST_TARGET}_NOT_BUILT)
endif()
