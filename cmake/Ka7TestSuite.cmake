# Every test of a run works in a folder of the run's own and names its shared
# objects with the run's own prefix; a fixture makes the folder before the
# first test, and a check after the last names and removes whatever a test
# left there, in the temporary folder or in /dev/shm, and fails on it.
# The folder and the prefix are fixed by the build tree, so that two build
# trees on one machine keep apart.
string(MD5 _ka7_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_ka7_build_hash}" 0 8 _ka7_build_hash)
if("$ENV{TMPDIR}" MATCHES "^/")
  set(KA7_TEST_TMP_ROOT "$ENV{TMPDIR}")
else()
  set(KA7_TEST_TMP_ROOT "/tmp")
endif()
set(KA7_TEST_RUN_DIR "${KA7_TEST_TMP_ROOT}/k7t${_ka7_build_hash}")
set(KA7_TEST_RUN_PREFIX "k7t${_ka7_build_hash}_")

