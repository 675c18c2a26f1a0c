// eval.h - static evaluation, pawn structure with the pawn hash, and the
// static exchange evaluator.
#pragma once

#include "board.h"

void init_eval();
void destroy_pawn_hash();
// Score of the position for the side to move.
int eval(const Board* board);
// Material balance of the exchange that move starts, for color.
int see(const Board* board, Move move, int color);
