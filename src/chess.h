// chess.h - the game state record.
#pragma once

#include "board.h"
#include "search.h"

struct AvlNode;

// How a running search reacts to a command that arrives while it thinks.
enum { CMDT_NONE = 0, CMDT_CONTINUE = 1, CMDT_FINISH = 2, CMDT_CANCEL = 3, CMDT_NO_INPUT = 4 };

struct GameState {
    Board board;            // the game position and its history
    Board sboard;           // the search's working copy
    SearchState sd;
    AvlNode* book;          // root of the book held in memory
    int xboard;             // 1 in xboard mode
    int cpu_color;          // side the engine plays; other values: neither
    int max_depth;
    s64 clock_end;          // when the engine's clock runs out (ms), 0 = unknown
    int time_increment;     // ms per move
    int moves_per_tc;       // 0 = whole game
    char opponent_name[256];
    bool in_book;
    bool debug;
    bool game_over;
    bool post;
    bool analyze;
};

void init_chess(GameState* chess);
