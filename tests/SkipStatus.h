#pragma once
// A test run whose every test skipped ends with this status, which the tests'
// registration gives ctest as the skip. By default ctest takes a test for
// skipped when GoogleTest's skip mark stands anywhere in its output, and a
// failing test that quotes a child run's output would then pass as skipped.
inline constexpr int kKa7SkipStatus = 77;
