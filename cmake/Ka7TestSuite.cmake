# Every run of the tests works in a folder of the run's own and names its
# shared objects with the run's own prefix, both made when ctest reads the
# tests (tests/suite/suite_run.cmake): two runs at once, of one build tree or
# of two, keep apart. Here only the part of their names the build tree fixes,
# which tells a person whose runs they are.
string(MD5 _ka7_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_ka7_build_hash}" 0 8 _ka7_build_hash)
set(KA7_TEST_BUILD_TAG "k7t${_ka7_build_hash}")
