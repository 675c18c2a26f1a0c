// search_strong.h - the strong search style: iterative deepening with
// aspiration windows, a principal-variation search with history-ordered
// moves, reductions and pruning, and a quiescence search of its own. It
// shares the board, the move generator, the table, the threads, the time
// budget and the hooks with the classic search of search.cpp.
#pragma once

#include "search.h"

// The strong style's iterative deepening of one search thread, with the
// contract of search_root: the score of the last finished iteration from
// the side to move's view; the move to play in w->sd->best_move.
int search_root_strong(SearchWorker* w, const Board* root);
