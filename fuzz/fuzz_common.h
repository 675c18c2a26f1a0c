// fuzz_common.h - what every fuzz target shares: the engine's tables built
// once, a private working folder, a quiet standard output, a standard input
// that never has a line waiting, temporary files and board checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "board.h"
#include "main.h"

// A broken promise of the engine: report it and abort, so that libFuzzer
// keeps the input as a crash.
#define FUZZ_CHECK(cond)                                                         \
    do {                                                                          \
        if (!(cond))                                                              \
            fuzz_fail(__FILE__, __LINE__, #cond);                                 \
    } while (0)

[[noreturn]] void fuzz_fail(const char* file, int line, const char* cond);

// Build the engine's tables, make a private working folder (removed at
// exit) and make it the current folder, send standard output to /dev/null
// (unless VANTLE_FUZZ_VERBOSE is set) and put an empty pipe on standard
// input. Safe to call more than once.
void fuzz_init();

// Whether the findings of FINDINGS.md that are not mended yet are to be
// stepped around (VANTLE_FUZZ_SKIP_KNOWN=1), so that a long run looks
// further instead of finding them again.
bool skip_known();

// The write end of the pipe on standard input: lines written there wait
// for the engine to read them.
int fuzz_stdin_writer();
// Throw away whatever still waits on standard input.
void fuzz_drain_stdin();

// The settings as they were after fuzz_init; restore_settings puts them back
// (and rebuilds the transposition table when its size changed).
void restore_settings();

// Write data to a file of the working folder and return its path.
std::string fuzz_write_file(const char* name, const uint8_t* data, size_t size);
// Remove the working folder's files that the engine's logs create.
void fuzz_remove_logs();

// Whether two boards hold the same position and current stack entry.
bool same_position(const Board* a, const Board* b);
// Whether the keys of the current entry are those computed from scratch.
bool keys_are_fresh(const Board* board);
