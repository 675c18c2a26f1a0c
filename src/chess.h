// chess.h - the game state record.
#pragma once

#include "board.h"
#include "movegen.h"
#include "search.h"

struct AvlNode;

// The engine's side when it plays neither (force mode, analysis, a
// cancelled search, UCI): the value of GameState::cpu_color.
constexpr int NEITHER_SIDE = 2;

struct GameState {
    Board board;            // the game position and its history
    Board sboard;           // the search's working copy
    SearchState sd;
    SearchWorker worker;    // the main search thread, on sboard and sd
    AvlNode* book;          // root of the book held in memory
    int xboard;             // 1 in xboard mode
    int cpu_color;          // side the engine plays, or NEITHER_SIDE (other values: neither too)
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
    // The interface's last position (UCI "position", Xboard "setboard") was
    // refused: the engine does not know the game the interface means, so
    // it neither moves nor analyses until a position it can take comes.
    bool position_refused;
    Move ponder_move;       // the reply the last search expects to its move
    int nexcluded;          // root moves the interface excluded (Xboard "exclude")
    Move excluded[MAX_MOVES];
};

void init_chess(GameState* chess);
