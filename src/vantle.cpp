// vantle.cpp - the program's entry point; it takes no arguments.
#include "main.h"

int main() { return run_vantle(); }
