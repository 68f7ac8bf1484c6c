/* The suite's version, the one its build is made from: the project's version,
 * which the build target ka7_version gives as KA7_PRODUCT_VERSION. A program
 * asked "--version" or "-v" says its name and this version on standard output
 * and ends, before it does anything else (no display, body or server needed).
 * C as well as C++. */
#ifndef KA7_VERSION_H
#define KA7_VERSION_H

#include <stdio.h>
#include <string.h>

#ifndef KA7_PRODUCT_VERSION
#error "KA7_PRODUCT_VERSION comes from the build: link the target ka7_version"
#endif

/* Nonzero when any argument is "--version" or "-v". */
static inline int Ka7VersionAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--version") == 0 || strcmp(argv[i], "-v") == 0) return 1;
  return 0;
}

/* Prints "<name> <version>" and returns 0, for `return Ka7PrintVersion(...)`. */
static inline int Ka7PrintVersion(const char* name) {
  printf("%s %s\n", name, KA7_PRODUCT_VERSION);
  fflush(stdout);
  return 0;
}

#endif
