// reader.h - the next command line, for the play loop and for the search's
// poll: read from standard input (or taken from what waits) and run
// through the commands the console dispatcher has registered.
#pragma once

#include "chess.h"

// The dispatcher's side: run the line in last_input (non-zero: quit), and
// how a running search reacts to it (CMDT_*).
using LineRunner = int (*)(GameState* chess);
void set_line_commands(LineRunner run, LineRunner type_of);

// Obtain one line (the one waiting from a search, or a new one) and run it.
// Returns non-zero when the program is to quit, also once the input has ended.
int read_input(GameState* chess);
// The search's look at the input, every 1024 nodes; it never waits. Takes
// a line that has fully arrived and tells the search what to do; lines of
// type CMDT_CONTINUE are run at once, lines of type CMDT_QUEUE are put off
// (run_deferred_commands) and the search goes on as for CMDT_CONTINUE, and
// CMDT_NO_INPUT means nothing has come. At the end of the input, on a signal to end and once standard
// output has failed, the answer is CMDT_CANCEL, with "quit" waiting in
// last_input.
int get_cmd_type(GameState* chess);
// Run the lines put off during the search that has just ended
// (engine_run_deferred); read_input calls it too before it takes a line.
void run_deferred_commands(GameState* chess);
