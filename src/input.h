// input.h - the console's command dispatcher: the console command table,
// and every line the reader hands over (console, Xboard or the start of a
// UCI session).
#pragma once

#include "chess.h"
#include "cmdline.h"
#include "engine.h"
#include "play.h"
#include "reader.h"


struct VtCmd {
    int type;
    const char* name;
    int cmd_type;
};

const VtCmd* get_vtcmd();
int get_vantle_cmd_type(GameState* chess);
void print_help();
// Register the console's commands with the reader (read_input, get_cmd_type).
void init_console();
