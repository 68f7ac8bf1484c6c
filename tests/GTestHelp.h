#pragma once
// The test programs' entries: "-h" asks for the usage as "--help" does.
// GoogleTest knows only the latter, and would run every test for the former.
#include <cstring>

inline void Ka7GTestHelpFlag(int argc, char** argv) {
  static char help[] = "--help";
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0) argv[i] = help;
}
