// vantle.cpp - the program's entry point. It runs with no argument (the
// console, which an interface turns into Xboard or UCI); the one argument
// it takes is "bench" given alone (the benchmark, then exit), besides
// "annotate GAMES.pgn [options]" (the games annotated, then exit). "--help" and
// "--version" answer and exit; any other argument is named on standard
// error and the program starts as usual, as it always did.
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
    if (argc >= 2 && !strcmp(argv[1], "annotate"))
        return run_vantle_annotate(argc - 2, argv + 2);
    static const char usage[] = "usage: vantle [bench]";
    if (argc == 2) {
        const char* arg = argv[1];
        if (!strcmp(arg, "bench"))
            return run_vantle_bench();
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
            printf("%s\n"
                   "Without an argument Vantle starts at its console, where a chess interface switches it\n"
                   "to Xboard or UCI by itself; \"bench\" runs the benchmark and exits;\n"
                   "\"annotate GAMES.pgn [options]\" annotates games (\"vantle annotate --help\" lists its options).\n",
                   usage);
            return 0;
        }
        if (!strcmp(arg, "--version")) {
            printf("%s %s\n", VANTLE_NAME, VANTLE_VERSION);
            return 0;
        }
    }
    // "bench" with more arguments is no benchmark: the others are named.
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "bench"))
            fprintf(stderr, "unknown argument %s, %s\n", argv[i], usage);
    return run_vantle();
}
