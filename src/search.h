// search.h - the search data record.
#pragma once

#include "board.h"

constexpr int MAX_PV = 128;

struct PvLine {
    int count;
    Move moves[MAX_PV];
};

struct SearchState {
    bool stop;
    int cmd_type;
    int depth;
    int nmoves_total;
    int nmoves_left;
    int root_ply;
    u64 nnodes;
    u64 nqs_nodes;
    u64 nhash_hits;
    u64 nhash_probes;
    s64 start_time;
    s64 soft_limit;
    s64 hard_limit;
    double bfactor;
    char move_str[256];
    PvLine pv;
    Move best_move;
};

struct GameState;

void init_search_data(SearchState* sd);
// Search the game position; returns the score from White's point of view
// and leaves the move to play in sd.best_move. A non-zero target ends the
// search as soon as an iteration's best move equals it.
int id_search(GameState* chess, Move target);
void print_search_data(const SearchState* sd, s64 elapsed_ms);
