// Needs no include: a C++ function that returns a constant.
int below() { return 4; }
