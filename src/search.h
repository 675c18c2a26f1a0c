// search.h - the search data record, iterative deepening with its time
// budget and thinking output, and the alpha-beta and quiescence searches.
#pragma once

#include "board.h"
#include "movegen.h"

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

// Swap the best-scored move of positions i and later into position i; the
// first of equal scores wins, so the order is the same in every build.
// Once the moves left all score the same (the quiet tail of a list), the
// order can no longer change: *flat is then set and later calls do nothing.
inline void select_move(MoveList* list, int* scores, int i, bool* flat) {
    if (*flat)
        return;
    const int n = list->nmoves;
    // The highest and lowest scores left, in one pass the compiler can run
    // on several scores at a time; then the first move with the highest.
    int high = scores[i], low = scores[i];
    for (int j = i + 1; j < n; j++) {
        high = scores[j] > high ? scores[j] : high;
        low = scores[j] < low ? scores[j] : low;
    }
    if (high == low) {
        *flat = true;
        return;
    }
    int best = i;
    while (scores[best] != high)
        best++;
    if (best != i) {
        Move m = list->moves[i];
        list->moves[i] = list->moves[best];
        list->moves[best] = m;
        scores[best] = scores[i];
        scores[i] = high;
    }
}

// select_move over a full list, replayed on the part of it that is searched:
// moves[0..*n) with their scores and their places in the full list, all
// scored above the rest of the full list. Takes out the highest score (the
// lowest place wins a tie) as the i-th pick and, as the swap in the full
// list would, gives the move standing at place i the picked move's place.
inline Move select_placed(Move* moves, int* scores, uint8_t* places, int* n, int i) {
    int best = 0;
    for (int j = 1; j < *n; j++)
        if (scores[j] > scores[best] || (scores[j] == scores[best] && places[j] < places[best]))
            best = j;
    Move m = moves[best];
    uint8_t from_place = places[best];
    int last = --*n;
    moves[best] = moves[last];
    scores[best] = scores[last];
    places[best] = places[last];
    for (int j = 0; j < last; j++)
        if (places[j] == i) {
            places[j] = from_place;
            break;
        }
    return m;
}

// select_move for a list whose moves all score the lowest possible score
// except those at the places in pos[0..*npos) (ascending): the highest of
// those is found among them alone, and it is swapped into position i as
// select_move would, the move standing at i taking its place. Once pos is
// empty the order no longer changes. The list ends in the very order
// select_move gives it.
inline void select_scored(MoveList* list, int* scores, int* pos, int* npos, int i) {
    int n = *npos;
    if (n == 0)
        return;
    int b = 0;
    for (int j = 1; j < n; j++)
        if (scores[pos[j]] > scores[pos[b]])
            b = j;
    const int best = pos[b];
    for (int j = b; j + 1 < n; j++)
        pos[j] = pos[j + 1];
    *npos = --n;
    if (best == i)
        return;
    // Every place left lies after i; a scored move at i moves to best.
    if (n > 0 && pos[0] == i) {
        int k = 0;
        while (k + 1 < n && pos[k + 1] < best) {
            pos[k] = pos[k + 1];
            k++;
        }
        pos[k] = best;
    }
    Move m = list->moves[i];
    list->moves[i] = list->moves[best];
    list->moves[best] = m;
    int sc = scores[i];
    scores[i] = scores[best];
    scores[best] = sc;
}
