#pragma once
// The program entry, kept out of main.cpp so that tests can drive it.
int RunKa7Control(int argc, char** argv);
