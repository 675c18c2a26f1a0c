// search.cpp - iterative deepening, alpha-beta and quiescence search
// (placeholder until the search lands).
#include "search.h"

#include "chess.h"

int id_search(GameState* chess, Move) {
    chess->sd.best_move = NULLMOVE;
    return 0;
}
