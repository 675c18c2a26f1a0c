// eval.cpp - static evaluation (placeholder until the evaluation lands).
#include "eval.h"

void init_eval() {}
void destroy_pawn_hash() {}
int eval(const Board* board) { return board->material[board->color] - board->material[!board->color]; }
int see(const Board*, Move, int) { return 0; }
