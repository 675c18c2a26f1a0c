// vantle.cpp - the program's entry point; it takes no arguments.
//
// Built for BMI2 (VANTLE_PEXT), everything but this file may use BMI1 and
// BMI2 instructions; this file is built without them, so that a processor
// lacking them gets a message instead of an illegal instruction.
#include <cstdio>

#include "main.h"

int main() {
#if defined(VANTLE_PEXT) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (!__builtin_cpu_supports("bmi") || !__builtin_cpu_supports("bmi2")) {
        fprintf(stderr, "This build of Vantle needs a processor with BMI1 and BMI2; build it with -DVANTLE_PEXT=OFF\n");
        return 1;
    }
#endif
    return run_vantle();
}
