// play.h - the console's and Xboard's play: the loop that moves for the
// engine (book or search) and thinks on the opponent's time, the analysis,
// and the search of the game position with its thinking lines.
#pragma once

#include "chess.h"

// Search the game position; returns the score from White's point of view
// and leaves the move to play in sd.best_move. A non-zero target ends the
// search as soon as an iteration's best move equals it. best_move stays 0
// only when the position has no legal move. Commands that arrive meanwhile
// are read from standard input (get_cmd_type). The console's and Xboard's
// search, through the engine seam (engine_search).
int search_game(GameState* chess, Move target);

// The thinking line of a finished iteration: the mode's header, then the
// principal variation in SAN, completed from the transposition table.
void print_thinking_line(GameState* chess, int depth, int score, s64 elapsed_ms, u64 nodes);
// The same for the line pv (one of several in an analysis).
void print_pv_line(GameState* chess, int depth, int score, s64 elapsed_ms, u64 nodes, const PvLine* pv);

// The console and Xboard session until "quit" or the end of the input.
void main_loop(GameState* chess);
// Xboard analysis until "exit". Returns non-zero when the input has ended
// and the program is to quit.
int analyze_mode(GameState* chess);
