/*
 * Hands the command line to RunKa7Control and returns its result as the exit status.
 */
#include "Application.h"

int main(int argc, char** argv) { return RunKa7Control(argc, argv); }
