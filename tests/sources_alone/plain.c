/* Plain C without includes; the void makes it take no arguments. */
int one(void) { return 1; }
