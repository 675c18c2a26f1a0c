// input.h - console input, the console command table and command types.
#pragma once

#include "chess.h"

struct VtCmd {
    int type;
    const char* name;
    int cmd_type;
};

// The last line read from standard input, and how many lines read during a
// search still wait there to be run.
extern char last_input[256];
extern int ninput;

// The first blank-separated word of line into word (256 bytes); returns the
// text after the blank that follows it.
const char* split_command(const char* line, char* word);
// Obtain one line (the one waiting from a search, or a new one) and run it.
// Returns non-zero when the program is to quit, also once the input has ended.
int read_input(GameState* chess);
const VtCmd* get_vtcmd();
// Read a line that arrived during a search and tell the search what to do;
// lines of type CMDT_CONTINUE are run at once. At the end of the input the
// answer is CMDT_CANCEL, with "quit" waiting in last_input.
int get_cmd_type(GameState* chess);
int get_vantle_cmd_type(GameState* chess);
void print_help();
