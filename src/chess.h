// chess.h - the game state record.
#pragma once

#include "board.h"
#include "search.h"
#include "think.h"

struct AvlNode;

struct GameState {
    Board board;            // the game position and its history
    Board sboard;           // the search's working copy
    SearchState sd;
    SearchWorker worker;    // the main search thread, on sboard and sd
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
