/*
 * Declares a size_t function, getting the type through sizes.h from stddef.h.
 */
#include "sizes.h"
size_t twice(size_t n);
