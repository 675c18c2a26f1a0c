// input.h - console input, the console command table and command types.
#pragma once

#include "chess.h"

struct VtCmd {
    int type;
    const char* name;
    int cmd_type;
};

extern char last_input[256];
extern int ninput;

// Obtain one line (the one waiting from a search, or a new one) and run it.
// Returns non-zero when the program is to quit.
// The first blank-separated word of line into word (256 bytes); returns the
// text after the blank that follows it.
const char* split_command(const char* line, char* word);
int read_input(GameState* chess);
const VtCmd* get_vtcmd();
// Read a line that arrived during a search and tell the search what to do.
int get_cmd_type(GameState* chess);
int get_vantle_cmd_type(GameState* chess);
void print_help();
