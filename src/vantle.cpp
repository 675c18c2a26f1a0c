// vantle.cpp - the program's entry point. The one argument it knows is
// "bench" given alone (the benchmark, then exit); any other arguments are
// ignored and the program starts as usual.
//
// Built for BMI2 (VANTLE_PEXT), everything but this file may use BMI1 and
// BMI2 instructions; this file is built without them, so that a processor
// lacking them gets a message instead of an illegal instruction.
#include <cstdio>
#include <cstring>

#include "main.h"

int main(int argc, char** argv) {
#if defined(VANTLE_PEXT) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (!__builtin_cpu_supports("bmi") || !__builtin_cpu_supports("bmi2")) {
        fprintf(stderr, "This build of Vantle needs a processor with BMI1 and BMI2; build it with -DVANTLE_PEXT=OFF\n");
        return 1;
    }
#endif
    if (argc == 2 && !strcmp(argv[1], "bench"))
        return run_vantle_bench();
    if (argc >= 2 && !strcmp(argv[1], "annotate"))
        return run_vantle_annotate(argc - 2, argv + 2);
    return run_vantle();
}
