// engine.h - the engine seam: one game and one search at a time. Every
// front end sets the position and the options and starts (or ponders),
// stops and waits for a search through here; the start of a search (the
// board copy, the limits, the hooks, the threads) is written once, and so
// is the rule that what a search shares with its threads changes only
// between searches: such commands wait here until the search has ended.
#pragma once

#include <string>

#include "chess.h"

// A command that changes what a running search shares with its threads or
// is built on (the table, the thread count, the book, the bitbases, the
// options): the search goes on, and the command waits until it has ended.
// Never an answer of the search's poll, which says CMDT_CONTINUE for it.
enum { CMDT_QUEUE = 5 };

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
// reset. A search starts so.
void init_search_board(GameState* chess);

// Search root (the game position, or the position a ponder search
// expects) with limits on all search threads, the front end's hooks
// hearing of it; returns when every thread has stopped, with the result in
// chess->sd (score from the side to move's view). The configured thread
// count takes effect here, and the commands put off during the search run
// once it has ended, before this returns.
int engine_search(GameState* chess, const Board* root, const SearchLimits* limits, SearchHooks* hooks);
// A search that plays a move (not an analysis): engine_search, except that
// at a limited strength (strength.h) the limits are narrowed to the level
// and the move is drawn among the best lines found; shown_lines is the
// number of lines the interface asked to see. Returns the score of the
// move to play (side to move's view), which is in chess->sd.best_move.
int engine_play_search(GameState* chess, const Board* root, const SearchLimits* limits, SearchHooks* hooks,
                       int shown_lines);
// Whether a search is running (its hooks are being called).
bool engine_searching();
// The nodes of the search running (all its iterations and threads so far,
// the count its progress lines give), or of the last one once it is over.
u64 engine_search_nodes(const GameState* chess);

// A command that changes what a running search shares with its threads:
// kept, and run by the front end's run (given the line in last_input) once
// the search has ended.
using DeferredRunner = void (*)(GameState* chess);
void engine_defer(const char* line, DeferredRunner run);
// Run, in the order they came, the commands put off during the search that
// has just ended, as if they arrived now; the line that stopped the search
// (if any) still waits in last_input afterwards.
void engine_run_deferred(GameState* chess);
