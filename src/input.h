// input.h - console input, the console command table and command types.
#pragma once

#include "chess.h"
#include "cmdline.h"
#include "engine.h"
#include "play.h"

// A command that changes what a running search shares with its threads or
// is built on (the table, the thread count, the book, the bitbases, the
// options): the search goes on, and the command waits until it has ended.
// Never an answer of the search's poll, which says CMDT_CONTINUE for it.
enum { CMDT_QUEUE = 5 };

struct VtCmd {
    int type;
    const char* name;
    int cmd_type;
};

// Obtain one line (the one waiting from a search, or a new one) and run it.
// Returns non-zero when the program is to quit, also once the input has ended.
int read_input(GameState* chess);
const VtCmd* get_vtcmd();
// The search's look at the input, every 1024 nodes; it never waits. Takes
// a line that has fully arrived and tells the search what to do; lines of
// type CMDT_CONTINUE are run at once, lines of type CMDT_QUEUE are put off
// (run_deferred_commands) and the search goes on as for CMDT_CONTINUE, and
// CMDT_NO_INPUT means nothing has come. At the end of the input, on a signal to end and once standard
// output has failed, the answer is CMDT_CANCEL, with "quit" waiting in
// last_input.
int get_cmd_type(GameState* chess);
int get_vantle_cmd_type(GameState* chess);
// Run the lines put off during the search that has just ended
// (engine_run_deferred); read_input calls it too before it takes a line.
void run_deferred_commands(GameState* chess);
void print_help();
