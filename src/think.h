// think.h - the engine thinking about the game: a search's limits from the
// game's clock, the console and Xboard side of the search (input polled
// during the search, thinking lines) and the search of the game position.
#pragma once

#include "board.h"

struct GameState;
struct SearchLimits;

// Search the game position; returns the score from White's point of view
// and leaves the move to play in sd.best_move. A non-zero target ends the
// search as soon as an iteration's best move equals it. best_move stays 0
// only when the position has no legal move.
int id_search(GameState* chess, Move target);

// The limits of a search of the game position that starts at now (ms since
// the epoch): the time budget from the clock fields, the depth limit.
void get_search_limits(const GameState* chess, s64 now, SearchLimits* limits);
// Restrict the root moves of limits to those the interface has not
// excluded (Xboard "exclude"); no change when none is.
void set_excluded_moves(const GameState* chess, SearchLimits* limits);
// Set sd.start_time, sd.soft_limit and sd.hard_limit for a search of the
// game position that starts at now (ms since the epoch), and clear sd.stop.
void set_time_limits(GameState* chess, s64 now);
// Tie the game record's worker to its search board and copy the game board
// there as the root: root ply, killers, command type and best move are
// reset. id_search starts so.
void init_search_board(GameState* chess);
// The thinking line of a finished iteration: the mode's header, then the
// principal variation in SAN, completed from the transposition table.
void print_thinking_line(GameState* chess, int depth, int score, s64 elapsed_ms, u64 nodes);
// The same for the line pv (one of several in an analysis).
struct PvLine;
void print_pv_line(GameState* chess, int depth, int score, s64 elapsed_ms, u64 nodes, const PvLine* pv);
