// xboard.h - the Xboard command table and its handlers.
#pragma once

#include "chess.h"

enum { XBMODE_BASIC = 0, XBMODE_ANALYZE = 1, XBMODE_BOTH = 2 };

struct XbCmd {
    int type;
    const char* name;
    int cmd_type;
    int mode;
};

// Run last_input as an Xboard command or a move; -1 for "quit".
int read_xb_input(GameState* chess);
const XbCmd* get_xbcmd();
int get_xboard_cmd_type(GameState* chess);
