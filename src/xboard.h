// xboard.h - the Xboard command table and its handlers.
#pragma once

#include "chess.h"
#include "game.h"

enum { XBMODE_BASIC = 0, XBMODE_ANALYZE = 1, XBMODE_BOTH = 2 };

struct XbCmd {
    int type;
    const char* name;
    int cmd_type;   // how a running search reacts (CMDT_*)
    int mode;       // XBMODE_*: where the command is valid
};

// Run last_input as an Xboard command or a move; -1 for "quit" (and for the
// end of the input met during analysis).
int read_xb_input(GameState* chess);
// The row of the first word of last_input, the move row for a coordinate
// move, or nullptr.
const XbCmd* get_xbcmd();
// How a running search reacts to last_input; lines without a valid row are
// answered at once (CMDT_CONTINUE).
int get_xboard_cmd_type(GameState* chess);
// "exit" and "." of analyze mode.
void exec_xb_analyze_cmd(GameState* chess, const XbCmd* xbcmd);
// The interface's "result": the PGN record and, for a lost game, learning.
void xb_result(GameState* chess, const char* result);
