/* The command-line usage of the suite's tools and benchmarks: "--help" or "-h"
 * prints it to standard output and ends the program with 0 before it does
 * anything else (no display, body or server needed); a wrong command line
 * prints it to standard error. C as well as C++: plain C hosts use it too. */
#ifndef KA7_TOOL_USAGE_H
#define KA7_TOOL_USAGE_H

#include <stdio.h>
#include <string.h>

/* Nonzero when any argument is "--help" or "-h". */
static inline int Ka7HelpAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return 1;
  return 0;
}

/* Prints `usage` to `to` and returns `status`, for `return Ka7Usage(...)`. */
static inline int Ka7Usage(const char* usage, FILE* to, int status) {
  fputs(usage, to);
  fflush(to);
  return status;
}

#endif
