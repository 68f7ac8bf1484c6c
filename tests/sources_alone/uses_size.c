/*
 * Doubles a size_t, a type that arrives through size.h.
 */
#include "size.h"
/* Wraps round when n exceeds SIZE_MAX / 2. */
size_t twice(size_t n) { return 2 * n; }
