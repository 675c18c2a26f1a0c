// search.h - the search data record, iterative deepening with its time
// budget and thinking output, and the alpha-beta and quiescence searches.
#pragma once

#include "board.h"

constexpr int MAX_PV = 128;
// Deepest distance from the root a search may reach (quiescence included).
constexpr int MAX_SEARCH_PLY = 127;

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
// search as soon as an iteration's best move equals it. best_move stays 0
// only when the position has no legal move.
int id_search(GameState* chess, Move target);
void print_search_data(const SearchState* sd, s64 elapsed_ms);

// Set sd.start_time, sd.soft_limit and sd.hard_limit for a search of the
// game position that starts at now (ms since the epoch), and clear sd.stop.
void set_time_limits(GameState* chess, s64 now);
// Copy the game board into the search board and make it the root: root
// ply, killers, command type and best move are reset. id_search starts so.
void init_search_board(GameState* chess);
// Alpha-beta below the root, on the search board; VAL_NONE once stopped.
int search(GameState* chess, int alpha, int beta, int depth, bool pv_node, PvLine* pv);
// Captures (and at qdepth 0 quiet checks) until the position is quiet.
int qs_search(GameState* chess, int alpha, int beta, int qdepth);
// The thinking line of a finished iteration: the mode's header, then the
// principal variation in SAN, completed from the transposition table.
void print_thinking_line(GameState* chess, int depth, int score, s64 elapsed_ms, u64 nodes);
